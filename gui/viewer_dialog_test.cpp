// The player settings dialog, headless: the play time list and the index it
// stores, the existence check of the player path, where the browser starts,
// and what the opener stores after accept and after cancel.
#include "gui/viewer_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/path_select_dialogs.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

using testing::ScriptedUserInterface;
using testing::TempFolder;
namespace fs = std::filesystem;

struct Process {
  Process() : state(ui, ProgramPaths{"/nonexistent/", "/nonexistent/settings", "/nonexistent/"}) {}
  ScriptedUserInterface ui;
  ProcessState state;
};

template <typename Widget = QPushButton>
Widget& Child(QWidget& dialog, const char* name) {
  auto* w = dialog.findChild<Widget*>(name);
  if (!w) ADD_FAILURE() << "no " << name;
  return *w;
}

// Runs `drive` on the modal player settings dialog once OpenViewerDialog
// has opened it.
void WhenOpen(std::function<void(ViewerDialog&)> drive) {
  QTimer::singleShot(0, [drive] {
    auto* dialog = qobject_cast<ViewerDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no player settings dialog open";
      return;
    }
    drive(*dialog);
  });
}

TEST(ViewerDialog, PlayTimeListAndTheIndexItStores) {
  struct Case {
    int32_t stored;
    const char* chosen;  // null: left as shown
    const char* shown;
    int32_t storedAfter;
    const char* purpose;
  } cases[] = {
      {5, "0.5", "5", 0, "half a second is index 0"},
      {5, "20", "5", 20, "twenty seconds is index 20"},
      {12, nullptr, "12", 12, "an index shows its own entry"},
      {21, nullptr, "5", 5, "an index beyond the list shows and stores the default"},
      {-1, nullptr, "5", 5, "a negative index shows and stores the default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    Process process;
    process.state.settings.playTimeIndex = c.stored;
    ViewerDialog dialog(process.state, "/bin/sh");
    QComboBox& list = Child<QComboBox>(dialog, "playTimeCombo");
    ASSERT_EQ(list.count(), 21);
    EXPECT_EQ(list.itemText(0), "0.5");
    EXPECT_EQ(list.itemText(20), "20");
    EXPECT_EQ(list.currentText(), c.shown);
    if (c.chosen) list.setCurrentIndex(list.findText(c.chosen));
    QTest::mouseClick(&Child(dialog, "acceptButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(process.state.settings.playTimeIndex, c.storedAfter);
  }
}

TEST(ViewerDialog, OpensOnTheDefaultPlayerAndFiveSeconds) {
  Process process;
  process.state.settings = DefaultSettings(process.state.paths);
  const std::string player(PathText(process.state.settings.playerPath));
  WhenOpen([&](ViewerDialog& dialog) {
    EXPECT_EQ(Child<QLineEdit>(dialog, "playerPathEdit").text().toStdString(), player);
    EXPECT_EQ(Child<QComboBox>(dialog, "playTimeCombo").currentText(), "5");
    dialog.reject();
  });
  OpenViewerDialog(process.state, nullptr);
}

TEST(ViewerDialog, RefusedPlayerThenCancelKeepsBothSettings) {
  Process process;
  SetPath(process.state.settings.playerPath, "/bin/sh");
  process.state.settings.playTimeIndex = 3;
  bool drove = false;
  WhenOpen([&](ViewerDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "再生環境設定");
    EXPECT_EQ(Child<QLineEdit>(dialog, "playerPathEdit").text(), "/bin/sh");
    Child<QLineEdit>(dialog, "playerPathEdit").setText("/no/such/player");
    Child<QComboBox>(dialog, "playTimeCombo").setCurrentIndex(20);
    QTest::mouseClick(&Child(dialog, "acceptButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "a refused player keeps the dialog open";
    EXPECT_EQ(Child<QLineEdit>(dialog, "playerPathEdit").text(), "/no/such/player");
    QTest::mouseClick(&Child(dialog, "cancelButton"), Qt::LeftButton);
    drove = true;
  });
  OpenViewerDialog(process.state, nullptr);
  EXPECT_TRUE(drove);
  ASSERT_EQ(process.ui.messages.size(), 1u);
  EXPECT_EQ(process.ui.messages[0].caption, "エラー");
  EXPECT_EQ(process.ui.messages[0].text, "指定したVRO再生プログラムは存在しません.");
  EXPECT_EQ(process.ui.messages[0].icon, platform::MessageIcon::Exclamation);
  EXPECT_EQ(PathText(process.state.settings.playerPath), "/bin/sh");
  EXPECT_EQ(process.state.settings.playTimeIndex, 3);
}

// Accept takes only a program that can run: a folder or a file without the
// right to run it passes a plain search, and "再生" then starts nothing. A
// path too long for its field is refused, not cut.
TEST(ViewerDialog, AcceptTakesOnlyARunnableProgram) {
  TempFolder folder;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("player"), "#!/bin/sh\n"));
  fs::permissions(folder.File("player"), fs::perms::owner_all);
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("notes.txt"), "text"));
  const std::string deep = folder.File(std::string(200, 'd') + "/" + std::string(60, 'e'));
  fs::create_directories(deep);
  fs::copy_file(folder.File("player"), deep + "/player");
  struct Case {
    std::string path;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {folder.File("player"), nullptr},
      {folder.path(), "指定したVRO再生プログラムは実行できません."},
      {folder.File("notes.txt"), "指定したVRO再生プログラムは実行できません."},
      {deep + "/player", "再生プログラムのパスが長すぎます（259バイトまで）."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Process process;
    SetPath(process.state.settings.playerPath, "/bin/sh");
    WhenOpen([&](ViewerDialog& dialog) {
      Child<QLineEdit>(dialog, "playerPathEdit").setText(QString::fromStdString(c.path));
      Child<QComboBox>(dialog, "playTimeCombo").setCurrentIndex(7);
      QTest::mouseClick(&Child(dialog, "acceptButton"), Qt::LeftButton);
      if (dialog.isVisible()) dialog.reject();
    });
    OpenViewerDialog(process.state, nullptr);
    if (c.message == nullptr) {
      EXPECT_TRUE(process.ui.messages.empty());
      EXPECT_EQ(PathText(process.state.settings.playerPath), c.path);
      EXPECT_EQ(process.state.settings.playTimeIndex, 7);
    } else {
      EXPECT_EQ(process.ui.Texts(), std::vector<std::string>{c.message});
      EXPECT_EQ(PathText(process.state.settings.playerPath), "/bin/sh");
    }
  }
}

TEST(ViewerDialog, BrowserStartsFromThePathTheDialogHolds) {
  Process process;
  std::vector<std::string> starts;
  std::optional<std::string> answer = "/bin/true";
  auto browser = [&](QWidget*, const std::string& start) {
    starts.push_back(start);
    return answer;
  };
  ViewerDialog dialog(process.state, "/usr/bin/env", nullptr, browser);
  QLineEdit& edit = Child<QLineEdit>(dialog, "playerPathEdit");
  edit.setText("/somewhere/typed");
  QTest::mouseClick(&Child(dialog, "browseButton"), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "/bin/true");
  // A cancelled browse changes nothing; the next one starts from the last result.
  answer.reset();
  QTest::mouseClick(&Child(dialog, "browseButton"), Qt::LeftButton);
  EXPECT_EQ(edit.text(), "/bin/true");
  EXPECT_EQ(starts, (std::vector<std::string>{"/usr/bin/env", "/bin/true"}));
  // After a refused accept the typed text is what the browser starts from.
  edit.setText("/no/such/player");
  QTest::mouseClick(&Child(dialog, "acceptButton"), Qt::LeftButton);
  QTest::mouseClick(&Child(dialog, "browseButton"), Qt::LeftButton);
  EXPECT_EQ(starts.back(), "/no/such/player");
}

// Enter is the focused push button's: on "参照(&R)..." it browses, in the
// edit it accepts.
TEST(ViewerDialog, EnterPressesTheFocusedButton) {
  Process process;
  int browsed = 0;
  ViewerDialog dialog(process.state, "/bin/sh", nullptr, [&browsed](QWidget*, const std::string&) {
    ++browsed;
    return std::optional<std::string>();
  });
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Child(dialog, "browseButton").setFocus(Qt::TabFocusReason);
  QTest::keyClick(&Child(dialog, "browseButton"), Qt::Key_Return);
  EXPECT_EQ(browsed, 1);
  EXPECT_TRUE(dialog.isVisible());
  Child<QLineEdit>(dialog, "playerPathEdit").setFocus(Qt::TabFocusReason);
  QTest::keyClick(&Child<QLineEdit>(dialog, "playerPathEdit"), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ViewerDialog, NothingOpensWhileAConversionRuns) {
  Process process;
  SetPath(process.state.settings.playerPath, "/bin/sh");
  process.state.conversion.progress.conversionBusy = 1;
  QObject guard;  // ends the watch with the test
  QTimer::singleShot(2000, &guard, [] {
    if (QWidget* open = QApplication::activeModalWidget()) {
      ADD_FAILURE() << "a dialog opened";
      open->close();
    }
  });
  OpenViewerDialog(process.state, nullptr);
  EXPECT_EQ(PathText(process.state.settings.playerPath), "/bin/sh");
}

TEST(ViewerDialog, BrowseOpensTheProgramBrowserInTheFolderOfTheOpeningPath) {
  Process process;
  TempFolder folder;
  const std::string player = folder.File("player");
  ASSERT_TRUE(testing::WriteWholeFile(player, "#!/bin/sh\n"));
  ViewerDialog dialog(process.state, player);
  Child<QLineEdit>(dialog, "playerPathEdit").setText("/usr/bin/typed");
  bool browsed = false;
  QTimer::singleShot(0, [&] {
    auto* browser = qobject_cast<ViewerSelectDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(browser) << "no program browser open";
    browsed = true;
    EXPECT_EQ(browser->windowTitle(), "VRO再生プログラム選択");
    EXPECT_EQ(browser->ShownFolder(), folder.path());
    browser->reject();
  });
  QTest::mouseClick(&Child(dialog, "browseButton"), Qt::LeftButton);
  EXPECT_TRUE(browsed);
  EXPECT_EQ(Child<QLineEdit>(dialog, "playerPathEdit").text(), "/usr/bin/typed") << "a cancelled browse changes nothing";
}

// Without a player set, the browser starts in the folder of a common player
// found on PATH, with that folder's runnable files.
TEST(ViewerDialog, WithoutAPlayerTheBrowserStartsAtACommonOne) {
  Process process;
  TempFolder folder;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("mpv"), "#!/bin/sh\n"));
  fs::permissions(folder.File("mpv"), fs::perms::owner_all);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(folder.path()) + ":" + path);
  ViewerDialog dialog(process.state, "");
  std::string shown;
  QTimer::singleShot(0, [&] {
    auto* browser = qobject_cast<ViewerSelectDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(browser) << "no program browser open";
    shown = browser->ShownFolder();
    browser->reject();
  });
  QTest::mouseClick(&Child(dialog, "browseButton"), Qt::LeftButton);
  qputenv("PATH", path);
  EXPECT_EQ(shown, folder.path());
}

}  // namespace
}  // namespace kestrel::gui
