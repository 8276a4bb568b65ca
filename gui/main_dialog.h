// MyDialog: the program's one form. Shows every choice of ConversionSettings
// as a control, opens the browsers, the trim dialog, the about box and the
// help document, and starts a conversion. While a conversion runs (the
// conversion's busy flag), its guarded commands do nothing.
#pragma once

#include <QDialog>

#include "app/process_state.h"
#include "core/dialog_values.h"
#include "ui_main_dialog.h"

namespace kestrel::gui {

// The names the input browser lists outside disc image mode: a VRO and the
// pieces of a split one (*.VRO01, *.VR1, ...), case ignored.
bool IsInputFileName(std::string_view name);
// The first of numbered pieces (VR_MOVIE.VR1, VR_MOVIE.VRO01, DISC.I01):
// the pieces after it are read on.
bool IsFirstPieceName(std::string_view name);

class MyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MyDialog(ProcessState& state, QWidget* parent = nullptr);

  // Settings to controls (the dialog's set-up).
  void ShowSettings();
  // Controls to settings; with `showMessages` a refused chapter interval is
  // reported. 0 when everything was taken, 1 when the interval was refused.
  int CollectSettings(bool showMessages);
  // The close check: refuses while busy; otherwise collects silently and
  // allows the close.
  bool CanClose();
  bool Busy() const { return executing_ || state_.conversion.progress.conversionBusy != 0; }

  // Commands, as buttons, menu items and keys send them.
  void OnBrowseInput();
  void OnToggleCutting();
  void OnTrimRange();
  void OnFollowingFiles();
  void OnDiscImage();
  void OnBrowseOutput();
  void OnChapterChoice();
  void OnHelp();
  void OnAbout();
  void OnExecute();
  void OnExit();

  ProcessState& State() { return state_; }
  Ui::MyDialog ui;

 signals:
  // The dialog was closed with Exit or Esc: the program ends.
  void exitRequested();

 protected:
  void reject() override;
  void accept() override;
  void keyPressEvent(QKeyEvent* event) override;
  // A file or folder dropped on the window: on the output edit the output
  // folder; anywhere else the input (a folder: the recording it holds).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  DialogValues Values() const;
  void Show(const DialogValues& values);
  void ShowError(std::string_view text);
  // Before a conversion: where the chosen aspect ratio or audio contradicts
  // the recording's own stream, asks whether to convert with the stream's
  // values (Yes takes them into the settings and the controls).
  void OfferRecordingAttributes();
  // Before a conversion: where the input's following file (the next piece)
  // lies beside it but is not to be read, asks whether to read the following
  // files too (Yes checks the box), as only the first piece would be converted.
  void OfferFollowingFiles();
  // Likewise where the input is named as a disc image piece (*.I01 ...) but
  // is to be read as a VRO (Yes checks the disc image box).
  void OfferDiscImage();
  // Where a piece numbered after the ninth lies beside the input's pieces
  // (which are read up to the ninth), asks whether to convert the first nine;
  // false to convert nothing.
  bool AcceptFirstNinePieces();
  // The input path, shown, with the two input boxes.
  void TakeInput(const std::string& path, bool followingFiles, bool discImage);
  // Takes the recording a folder holds as the input, found as the command
  // line finds it; false, after saying so, when it holds none.
  bool TakeRecordingOfFolder(const std::string& folder);

  ProcessState& state_;
  // From Execute to its result: the looks at the input before the conversion
  // handle the window's messages too while a slow drive reads, and the
  // window takes no command meanwhile, as while the conversion runs.
  bool executing_ = false;
};

}  // namespace kestrel::gui
