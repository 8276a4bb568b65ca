// kestrel: the desktop program.
#include <QApplication>

#include "gui/frame_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  kestrel::gui::TMyApp app;
  app.InitMainWindow();
  return app.Run();
}
