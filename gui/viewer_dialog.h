// The player settings: which program plays the preview clips and how long a
// clip runs (0.5 seconds, then 1 to 20 seconds).
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "app/process_state.h"
#include "gui/trim_dialog_owner.h"
#include "ui_viewer_dialog.h"

namespace kestrel::gui {

// The entries of the play time list; a settings value is an index into it.
inline constexpr int kPlayTimeEntries = 21;
// Text of play time entry `index`: "0.5", then "1" .. "20".
QString PlayTimeText(int index);

// Asks the user for a player program, starting in the folder of
// `startPath`; the chosen file's path, or nothing when the user cancelled.
using PlayerBrowser = std::function<std::optional<std::string>(QWidget* owner, const std::string& startPath)>;
// The program-file browser over `owner`, starting in the folder of
// `startPath` (when that is empty, in the folder of a common player on PATH,
// else in `fallbackFolder`) and listing the files that can be run.
std::optional<std::string> BrowseForPlayer(QWidget* owner, const std::string& fallbackFolder,
                                           const std::string& startPath);

class ViewerDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `playerPath` and selects state.settings.playTimeIndex ("5" when
  // the stored index lies outside the list). Without `browse`, "参照(&R)..."
  // opens the program-file browser.
  ViewerDialog(ProcessState& state, std::string playerPath, QWidget* parent = nullptr, PlayerBrowser browse = {});

  // The path the dialog opened with, the last browse result or the text of
  // the last accept; the chosen player once the dialog ended with 1.
  const std::string& PlayerPath() const { return playerPath_; }

 private:
  void Browse();
  void Accept();

  ProcessState& state_;
  MessageOwnerScope messageOwner_;
  Ui::ViewerDialog ui_;
  std::string playerPath_;
  PlayerBrowser browse_;
};

// The trim dialog's "再生環境..." command: nothing while a conversion runs;
// otherwise the player settings over `owner`, and playerPath stored when
// they end with 1.
void OpenViewerDialog(ProcessState& state, QWidget* owner, PlayerBrowser browse = {});

}  // namespace kestrel::gui
