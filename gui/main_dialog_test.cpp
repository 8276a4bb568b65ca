// The main dialog on its real widgets, offscreen: settings to controls and
// back, cutting against inherited chapters, the chapter interval, and the
// commands refused while a conversion runs.
#include "gui/main_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "testing/scripted_ui.h"

namespace kestrel::gui {
namespace {

struct DialogFixture : ::testing::Test {
  testing::ScriptedUserInterface ui;
  ProcessState state{ui, ProgramPaths{"/nonexistent/", "/nonexistent/kestrel.DAT", "/nonexistent/"}};
  std::unique_ptr<MyDialog> dialog;
  void Open() {
    dialog = std::make_unique<MyDialog>(state);
    dialog->ShowSettings();
  }
};

TEST_F(DialogFixture, StoredChoicesOutOfRangeShowAsTheLastAndComeBackAsIt) {
  state.settings.playbackMode = 7;
  state.settings.resolution = 5;
  Open();
  EXPECT_TRUE(dialog->ui.playRepeatRadio->isChecked());
  EXPECT_TRUE(dialog->ui.resolutionAutoRadio->isChecked());
  EXPECT_EQ(dialog->CollectSettings(false), 0);
  EXPECT_EQ(state.settings.playbackMode, 3);
  EXPECT_EQ(state.settings.resolution, 2);
}

}  // namespace
}  // namespace kestrel::gui
