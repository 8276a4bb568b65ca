#include "gui/path_select_dialogs.h"

#include <QSignalBlocker>

#include <algorithm>

#include "core/text.h"
#include "gui/dialog_colours.h"
#include "gui/path_browser.h"
#include "gui/qt_text.h"
#include "gui/qt_user_interface.h"
#include "platform/files.h"

namespace kestrel::gui {
namespace {

// Filling a list is no choice of the user's: its signals stay quiet. Each
// item's tooltip is its whole name (`tips`, when given, else the name).
void Fill(QListWidget* list, const std::vector<std::string>& names, int current = 0,
          const std::vector<std::string>& tips = {}) {
  const QSignalBlocker quiet(list);
  list->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    auto* item = new QListWidgetItem(ToQString(names[i]), list);
    item->setToolTip(i < tips.size() ? ToQString(tips[i]) : item->text());
  }
  if (current < list->count()) list->setCurrentRow(current);
}

}  // namespace

PathSelectDialog::PathSelectDialog(QWidget* owner, std::string fallbackFolder)
    : QDialog(owner), fallback_(std::move(fallbackFolder)) {}

void PathSelectDialog::Attach(const Widgets& widgets) {
  w_ = widgets;
  ApplyDialogColours(*this);
  setFixedSize(size());
  // Mount points can be longer than the drive list is wide.
  w_.driveList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // ".." must stay on top, so the lists keep the order they are given.
  w_.folderList->setSortingEnabled(false);
  if (w_.fileList) w_.fileList->setSortingEnabled(false);
  // A choice opens its folder once the list's own event is over: every
  // selection change (mouse or arrow keys), and a click on the item that is
  // already selected. A choice made in a list that was refilled since is
  // stale and dropped.
  const auto chooser = [this](QListWidget* list, void (PathSelectDialog::*open)(int)) {
    const auto later = [this, open](int row) {
      const unsigned generation = generation_;
      QMetaObject::invokeMethod(
          this, [this, open, row, generation] { if (generation == generation_) (this->*open)(row); },
          Qt::QueuedConnection);
    };
    connect(list, &QListWidget::currentRowChanged, this, later);
    connect(list, &QListWidget::itemClicked, this, [list, later](QListWidgetItem* item) { later(list->row(item)); });
  };
  chooser(w_.folderList, &PathSelectDialog::OpenFolderAt);
  chooser(w_.driveList, &PathSelectDialog::OpenDriveAt);
  connect(w_.rootButton, &QPushButton::clicked, this, &PathSelectDialog::OnRoot);
  // The captions' mnemonics (Alt+D, Alt+P, Alt+F) reach their lists.
  const auto buddy = [this](const char* caption, QWidget* list) {
    if (auto* label = findChild<QLabel*>(caption); label && list) {
      label->setBuddy(list);
      label->setTextFormat(Qt::PlainText);
    }
  };
  buddy("driveCaptionLabel", w_.driveList);
  buddy("folderCaptionLabel", w_.folderList);
  buddy("fileCaptionLabel", w_.fileList);
  // A double click on a file chooses it, as "選択(&S)" does.
  if (w_.fileList) connect(w_.fileList, &QListWidget::itemDoubleClicked, this, [this] { Accept(); });
  connect(w_.selectButton, &QPushButton::clicked, this, [this] { Accept(); });
  connect(w_.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

std::string PathSelectDialog::ShownFolder() const { return ToUtf8(w_.pathLabel->text()); }

void PathSelectDialog::RefreshLists(std::string_view path) {
  ++generation_;
  const std::string folder = FolderToShow(path, fallback_);
  w_.pathLabel->setText(ToQString(folder));
  std::vector<std::string> names = SubFolderNames(folder);
  // Sorted by name as the system's list box sorts them, ".." ahead of them.
  const bool up = !names.empty() && names.front() == "..";
  std::sort(names.begin() + (up ? 1 : 0), names.end());
  Fill(w_.folderList, names);
  RefreshFiles(folder);
  drives_ = SystemDriveFolders();
  // The home folder shows as "~": its path is longer than the list is wide.
  std::vector<std::string> labels;
  for (const std::string& drive : drives_) labels.push_back(DriveLabel(drive, platform::HomeFolder()));
  Fill(w_.driveList, labels, static_cast<int>(DriveOfPath(drives_, folder)), drives_);
}

void PathSelectDialog::OpenFolderAt(int row) {
  const QListWidgetItem* item = w_.folderList->item(row);
  if (item == nullptr) return;
  RefreshLists(OpenFolder(ShownFolder(), ToUtf8(item->text())));
}

void PathSelectDialog::OpenDriveAt(int row) {
  if (row < 0 || row >= static_cast<int>(drives_.size())) return;
  RefreshLists(drives_[static_cast<size_t>(row)]);
}

void PathSelectDialog::OnRoot() { RefreshLists(std::string(1, platform::kPathSeparator)); }

void FileSelectDialog::SetFilePattern(std::string_view pattern, bool executablesOnly) {
  pattern_ = pattern;
  executablesOnly_ = executablesOnly;
  filter_ = nullptr;
}

void FileSelectDialog::SetFileFilter(bool (*accept)(std::string_view name)) { filter_ = accept; }

void FileSelectDialog::Start() {
  RefreshLists(FolderOfPath(resultPath_));
  // The file the browser started from is the one selected.
  const QString name = ToQString(SplitPath(resultPath_).name);
  const QList<QListWidgetItem*> found = Parts().fileList->findItems(name, Qt::MatchExactly);
  if (!name.isEmpty() && !found.isEmpty()) Parts().fileList->setCurrentItem(found.front());
}

void FileSelectDialog::RefreshFiles(const std::string& folder) {
  std::vector<std::string> names =
      filter_ ? AcceptedFileNames(folder, filter_) : MatchingFileNames(folder, pattern_, executablesOnly_);
  Fill(Parts().fileList, names);
}

void FileSelectDialog::Accept() {
  const QListWidgetItem* item = Parts().fileList->currentItem();
  if (item == nullptr || !item->isSelected()) {
    ShowMessageBox(this, "エラー", "ファイルが選択されていません.", platform::MessageIcon::Exclamation,
                   platform::MessageButtons::Ok);
    return;
  }
  resultPath_ = ShownFolder() + ToUtf8(item->text());
  accept();
}

VroSelectDialog::VroSelectDialog(QWidget* owner, std::string fallbackFolder)
    : FileSelectDialog(owner, std::move(fallbackFolder)) {
  ui.setupUi(this);
  Attach({ui.pathLabel, ui.folderList, ui.driveList, ui.rootButton, ui.selectButton, ui.cancelButton,
          ui.fileList});
}

int VroSelectDialog::exec() {
  Start();
  return FileSelectDialog::exec();
}

ViewerSelectDialog::ViewerSelectDialog(QWidget* owner, std::string fallbackFolder)
    : FileSelectDialog(owner, std::move(fallbackFolder)) {
  ui.setupUi(this);
  Attach({ui.pathLabel, ui.folderList, ui.driveList, ui.rootButton, ui.selectButton, ui.cancelButton,
          ui.fileList});
}

int ViewerSelectDialog::exec() {
  Start();
  return FileSelectDialog::exec();
}

DstPathSelectDialog::DstPathSelectDialog(QWidget* owner, std::string fallbackFolder)
    : PathSelectDialog(owner, std::move(fallbackFolder)) {
  ui.setupUi(this);
  Attach({ui.pathLabel, ui.folderList, ui.driveList, ui.rootButton, ui.selectButton, ui.cancelButton,
          nullptr});
}

int DstPathSelectDialog::exec() {
  RefreshLists(folder_);
  return PathSelectDialog::exec();
}

void DstPathSelectDialog::Accept() {
  folder_ = ShownFolder();
  accept();
}

}  // namespace kestrel::gui
