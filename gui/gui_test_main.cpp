// The windows' tests share one QApplication, made before any test runs.
// Without a display of their own they run offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/dialog_colours.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  kestrel::gui::PrepareApplication();
  return RUN_ALL_TESTS();
}
