// MyFrameWindow: the fixed-size, centred top-level window that carries the
// main dialog as its whole client area, with the File and Help menus.
// TMyApp: the program's start-up and shut-down around it.
#pragma once

#include <QMainWindow>

#include <memory>

#include "app/process_state.h"
#include "gui/main_dialog.h"
#include "gui/qt_user_interface.h"

class QAction;

namespace kestrel::gui {

// "KESTREL Ver 1.72  (Fenwick)": the number is the program's version (its
// major and minor parts).
QString FrameTitle();
inline constexpr int kClientWidth = 650;
inline constexpr int kClientHeight = 540;

class MyFrameWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Takes the dialog as its client; the dialog's exit ends the frame.
  explicit MyFrameWindow(MyDialog* dialog);
  MyDialog* Dialog() const { return dialog_; }
  QAction* exitAction = nullptr;
  QAction* helpAction = nullptr;
  QAction* aboutAction = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  MyDialog* dialog_;
  bool exiting_ = false;
};

// The frame's top-left corner: centred on `screen` for the 650 x 540 client
// plus the window frame around it (truncating halves).
QPoint FramePosition(const QRect& screen, const QSize& frameSize);

class TMyApp {
 public:
  TMyApp();
  ~TMyApp();
  TMyApp(const TMyApp&) = delete;
  TMyApp& operator=(const TMyApp&) = delete;

  // Start-up: settings, the dialog and the frame, the logo, then the frame
  // on screen with the controls filled from the settings.
  void InitMainWindow();
  // The message loop; the program's exit code.
  int Run();

  ProcessState& State() { return *state_; }
  MyFrameWindow* Frame() const { return frame_; }

 private:
  void CleanUp();

  QtUserInterface ui_;
  std::unique_ptr<ProcessState> state_;
  MyFrameWindow* frame_ = nullptr;
  bool cleanedUp_ = false;
};

}  // namespace kestrel::gui
