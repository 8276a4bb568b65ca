// The three path browsers: VroSelectDialog (the input file),
// ViewerSelectDialog (the player program) and DstPathSelectDialog (the
// output folder). Each shows the current folder in its path label, the
// drives and the sub-folders, and the file browsers the matching files;
// choosing a drive or a folder opens it at once.
//
// Caller's sequence: construct with the owner and the program folder, give
// the starting path (or folder), the file pattern and the caption, exec(),
// and on Accepted take ResultPath() (or ResultFolder()).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <string_view>
#include <vector>

#include "ui_dst_path_select_dialog.h"
#include "ui_viewer_select_dialog.h"
#include "ui_vro_select_dialog.h"

namespace kestrel::gui {

// What the browsers share; the derived classes hand over their form's widgets.
class PathSelectDialog : public QDialog {
  Q_OBJECT
 public:
  // `fallbackFolder`: the folder shown for an empty starting path (the
  // callers give the home folder).
  PathSelectDialog(QWidget* owner, std::string fallbackFolder);

  // Shows `path` (a folder, with or without its final separator) in all lists.
  void RefreshLists(std::string_view path);
  // The text of the path label: the folder being shown.
  std::string ShownFolder() const;

 protected:
  struct Widgets {
    QLabel* pathLabel;
    QListWidget* folderList;
    QListWidget* driveList;
    QPushButton* rootButton;
    QPushButton* selectButton;
    QPushButton* cancelButton;
    QListWidget* fileList;  // none in the folder browser
  };
  void Attach(const Widgets& widgets);
  virtual void RefreshFiles(const std::string& folder) { (void)folder; }
  virtual void Accept() = 0;
  const Widgets& Parts() const { return w_; }
  const std::string& FallbackFolder() const { return fallback_; }

 private:
  void OpenFolderAt(int row);
  void OpenDriveAt(int row);
  void OnRoot();

  Widgets w_{};
  std::string fallback_;
  std::vector<std::string> drives_;
  unsigned generation_ = 0;  // counts the refills of the lists
};

// A browser for one file: VroSelectDialog and ViewerSelectDialog.
class FileSelectDialog : public PathSelectDialog {
  Q_OBJECT
 public:
  using PathSelectDialog::PathSelectDialog;
  // The starting path; its folder is shown when the dialog starts.
  void SetStartPath(std::string_view path) { resultPath_ = path; }
  // The names the file list shows ("*.VRO", "*.I0?"; '*' and '?' as usual,
  // without regard to case); with `executablesOnly`, only runnable files.
  void SetFilePattern(std::string_view pattern, bool executablesOnly = false);
  // Or the names that `accept` takes (IsInputFileName), in place of a pattern.
  void SetFileFilter(bool (*accept)(std::string_view name));
  const std::string& ResultPath() const { return resultPath_; }

 protected:
  void Start();
  void RefreshFiles(const std::string& folder) override;
  void Accept() override;

 private:
  std::string resultPath_;
  std::string pattern_ = "*.*";
  bool executablesOnly_ = false;
  bool (*filter_)(std::string_view name) = nullptr;
};

class VroSelectDialog : public FileSelectDialog {
  Q_OBJECT
 public:
  VroSelectDialog(QWidget* owner, std::string fallbackFolder);
  int exec() override;
  Ui::VroSelectDialog ui;
};

class ViewerSelectDialog : public FileSelectDialog {
  Q_OBJECT
 public:
  ViewerSelectDialog(QWidget* owner, std::string fallbackFolder);
  int exec() override;
  Ui::ViewerSelectDialog ui;
};

class DstPathSelectDialog : public PathSelectDialog {
  Q_OBJECT
 public:
  DstPathSelectDialog(QWidget* owner, std::string fallbackFolder);
  void SetStartFolder(std::string_view folder) { folder_ = folder; }
  // The folder shown when "選択(&S)" was pressed, ending in the separator.
  const std::string& ResultFolder() const { return folder_; }
  int exec() override;
  Ui::DstPathSelectDialog ui;

 protected:
  void Accept() override;

 private:
  std::string folder_;
};

}  // namespace kestrel::gui
