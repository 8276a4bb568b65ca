// kestrel: the desktop program.
#include <QApplication>

#include "gui/frame_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  // Desktops match the windows to the desktop entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrel"));
  kestrel::gui::TMyApp app;
  app.InitMainWindow();
  return app.Run();
}
