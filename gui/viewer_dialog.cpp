#include "gui/viewer_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

#include "core/dialog_values.h"
#include "gui/dialog_colours.h"
#include "gui/path_browser.h"
#include "gui/path_select_dialogs.h"
#include "gui/qt_text.h"
#include "gui/window_language.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace kestrel::gui {

namespace {

constexpr std::string_view kMessageNoPlayer = "指定したVRO再生プログラムは存在しません.";
constexpr std::string_view kMessagePlayerNotRunnable = "指定したVRO再生プログラムは実行できません.";
constexpr std::string_view kMessagePlayerPathTooLong = "再生プログラムのパスが長すぎます（259バイトまで）.";

}  // namespace

QString PlayTimeText(int index) { return index == 0 ? QStringLiteral("0.5") : QString::number(index); }

ViewerDialog::ViewerDialog(ProcessState& state, std::string playerPath, QWidget* parent, PlayerBrowser browse)
    : QDialog(parent),
      state_(state),
      messageOwner_(state.ui, this),
      playerPath_(std::move(playerPath)),
      browse_(std::move(browse)) {
  if (!browse_) {
    browse_ = [](QWidget* owner, const std::string& startPath) {
      return BrowseForPlayer(owner, platform::HomeFolder(), startPath);
    };
  }
  ui_.setupUi(this);
  ApplyDialogColours(*this);
  ui_.playerPathEdit->setText(ToQString(playerPath_));
  for (int i = 0; i < kPlayTimeEntries; ++i) ui_.playTimeCombo->addItem(PlayTimeText(i));
  // An index from an edited settings file that names no entry would be
  // stored back as -1, which no clip length answers: show the default.
  const int32_t index = state_.settings.playTimeIndex;
  ui_.playTimeCombo->setCurrentIndex(index >= 0 && index < kPlayTimeEntries ? index : kDefaultPlayTimeIndex);

  connect(ui_.browseButton, &QPushButton::clicked, this, &ViewerDialog::Browse);
  connect(ui_.acceptButton, &QPushButton::clicked, this, &ViewerDialog::Accept);
  connect(ui_.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ViewerDialog::Browse() {
  if (!browse_) return;
  // From the path the dialog holds, not from what is typed in the edit.
  if (const std::optional<std::string> chosen = browse_(this, playerPath_)) {
    // A cut path would name another program.
    if (!PathFits(*chosen)) {
      platform::ShowError(state_.ui, kMessagePlayerPathTooLong);
      return;
    }
    playerPath_ = *chosen;
    ui_.playerPathEdit->setText(ToQString(playerPath_));
  }
}

void ViewerDialog::Accept() {
  const std::string typed = ToUtf8(ui_.playerPathEdit->text());
  if (!PathFits(typed)) {
    platform::ShowError(state_.ui, kMessagePlayerPathTooLong);
    return;
  }
  playerPath_ = typed;
  if (!platform::PathExists(playerPath_.c_str())) {
    platform::ShowError(state_.ui, kMessageNoPlayer);
    return;
  }
  // A folder or a file without the right to run it passes the search, and
  // "再生" would then start nothing.
  if (!platform::IsExecutableFile(playerPath_)) {
    platform::ShowError(state_.ui, kMessagePlayerNotRunnable);
    return;
  }
  state_.settings.playTimeIndex = ui_.playTimeCombo->currentIndex();
  accept();
}

void OpenViewerDialog(ProcessState& state, QWidget* owner, PlayerBrowser browse) {
  if (state.conversion.progress.conversionBusy) return;
  ViewerDialog dialog(state, std::string(PathText(state.settings.playerPath)), owner, std::move(browse));
  dialog.setWindowTitle(KestrelTr("再生環境設定"));
  if (dialog.exec() == QDialog::Accepted) SetPath(state.settings.playerPath, dialog.PlayerPath());
}

std::optional<std::string> BrowseForPlayer(QWidget* owner, const std::string& fallbackFolder,
                                           const std::string& startPath) {
  ViewerSelectDialog browser(owner, fallbackFolder);
  // Without a player, in the folder of a common one (not the program's own).
  browser.SetStartPath(startPath.empty() ? KnownPlayerFolder(fallbackFolder) : startPath);
  // Programs here carry no ".EXE": the list shows the files that can be run.
  browser.SetFilePattern("*.*", true);
  browser.setWindowTitle(KestrelTr("VRO再生プログラム選択"));
  if (browser.exec() != QDialog::Accepted) return std::nullopt;
  return browser.ResultPath();
}

}  // namespace kestrel::gui
