// The path browsers on their real widgets, offscreen: what a folder shows,
// navigation by the folder list, "..", the root button and the drive list,
// accept and cancel, and UTF-8 names.
#include "gui/path_select_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "gui/main_dialog.h"
#include "gui/path_browser.h"
#include "gui/qt_text.h"
#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

namespace fs = std::filesystem;

// Gives the rows from top to bottom, so a comparison with it checks the order of a list as well as
// its content.
std::vector<std::string> Items(const QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(ToUtf8(list->item(i)->text()));
  return items;
}

// Lets the queued choice of a list run.
void Settle() { QCoreApplication::processEvents(); }

// The tree each test browses. Its top level shows as "..", "a", "b" and "録画" in rows 0 to 3 of the
// folder list, and the tests choose rows by these numbers.
struct BrowserTest : ::testing::Test {
  testing::TempFolder folder;
  void SetUp() override {
    for (const char* sub : {"録画", "b", "a/deeper"}) fs::create_directories(folder.File(sub));
    // The names probe the patterns: "*.VRO" must also take z.vro, as case is ignored, and "*.I0?"
    // takes DISC.I01 and DISC.I02 but not DISC.I10, which has a 1 where the 0 must stand.
    for (const char* file : {"z.vro", "B.VRO", "A.VRO", "note.txt", "録画.VRO", "DISC.I01", "DISC.I02", "DISC.I10"}) {
      testing::WriteWholeFile(folder.File(file), "x");
    }
  }
};

TEST_F(BrowserTest, TheInputBrowserShowsTheStartingFoldersFoldersAndMatchingFiles) {
  VroSelectDialog browser(nullptr, "/");
  browser.SetStartPath(folder.File("A.VRO"));
  browser.SetFilePattern("*.VRO");
  browser.setWindowTitle(QStringLiteral("VROファイル（*.VRO）選択"));
  // exec() blocks until the dialog closes, so the checks are queued beforehand. They run inside
  // its event loop, after Start() has filled the lists.
  QTimer::singleShot(0, &browser, [&] {
    EXPECT_EQ(browser.ShownFolder(), folder.path());
    // The order is by bytes: ASCII names come before "録画", whose UTF-8 bytes are all above 0x7F,
    // and ".." is kept out of the sorting.
    EXPECT_EQ(Items(browser.ui.folderList), (std::vector<std::string>{"..", "a", "b", "録画"}));
    EXPECT_EQ(Items(browser.ui.fileList), (std::vector<std::string>{"A.VRO", "B.VRO", "z.vro", "録画.VRO"}));
    EXPECT_EQ(browser.ui.folderList->currentRow(), 0);
    EXPECT_EQ(browser.ui.fileList->currentRow(), 0);
    // The drive that holds the folder is selected ("/" at least).
    EXPECT_TRUE(folder.path().starts_with(ToUtf8(browser.ui.driveList->currentItem()->text())));
    browser.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/input_browser_offscreen.png"));
    // A row change in the file list opens nothing. The button then joins the shown folder and this
    // row's text into the result.
    browser.ui.fileList->setCurrentRow(3);
    QTest::mouseClick(browser.ui.selectButton, Qt::LeftButton);
  });
  // Runs before the lambda above, which waits for exec(), so the folder is there when the picture
  // is saved.
  fs::create_directories(KESTREL_SCREENSHOT_DIR);
  ASSERT_EQ(browser.exec(), QDialog::Accepted);
  EXPECT_EQ(browser.ResultPath(), folder.File("録画.VRO"));
}

TEST_F(BrowserTest, DiscImagePatternAndExecutables) {
  VroSelectDialog images(nullptr, "/");
  images.SetFilePattern("*.I0?");
  // Fills the lists at once; the dialog need not be shown or executed for them to be read.
  images.RefreshLists(folder.path());
  EXPECT_EQ(Items(images.ui.fileList), (std::vector<std::string>{"DISC.I01", "DISC.I02"}));

  // The permission bit decides, not the extension: of all the files in the folder, "*" with
  // executablesOnly leaves just this one.
  fs::permissions(folder.File("note.txt"), fs::perms::owner_exec, fs::perm_options::add);
  ViewerSelectDialog players(nullptr, "/");
  players.SetFilePattern("*", true);
  players.RefreshLists(folder.path());
  EXPECT_EQ(Items(players.ui.fileList), std::vector<std::string>{"note.txt"});
  fs::create_directories(KESTREL_SCREENSHOT_DIR);
  players.setWindowTitle(QStringLiteral("VRO再生プログラム選択"));
  players.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/viewer_browser_offscreen.png"));
}

// A folder of pieces: the input browser lists them (the screenshot shows
// it); a double click chooses a file as "選択(&S)" does; hidden folders are
// left out; Alt+D, Alt+P and Alt+F reach their lists.
TEST_F(BrowserTest, PiecesDoubleClickHiddenFoldersAndMnemonics) {
  fs::create_directories(folder.File("pieces/.cache"));
  fs::create_directories(folder.File("pieces/sub"));
  // The last name is the one that IsInputFileName must turn down; the lower-case one must be
  // taken.
  for (const char* name : {"VR_MOVIE.VRO01", "VR_MOVIE.VRO02", "VR_MOVIE.VRO03", "vr_movie.vr1", "VR_MANGR.IFO"}) {
    testing::WriteWholeFile(folder.File(std::string("pieces/") + name), "x");
  }
  VroSelectDialog browser(nullptr, "/");
  browser.SetStartPath(folder.File("pieces/VR_MOVIE.VRO02"));
  browser.SetFileFilter(IsInputFileName);
  browser.setWindowTitle(QStringLiteral("VROファイル（*.VRO）選択"));
  QTimer::singleShot(0, &browser, [&] {
    EXPECT_EQ(Items(browser.ui.fileList),
              (std::vector<std::string>{"VR_MOVIE.VRO01", "VR_MOVIE.VRO02", "VR_MOVIE.VRO03", "vr_movie.vr1"}));
    // Fill() alone would select row 0, so the second piece being current shows that Start() looked
    // up the starting path's name.
    EXPECT_EQ(ToUtf8(browser.ui.fileList->currentItem()->text()), "VR_MOVIE.VRO02") << "the starting file";
    EXPECT_EQ(Items(browser.ui.folderList), (std::vector<std::string>{"..", "sub"}));
    // Shortcuts and focusWidget() work only in an active window, so the key checks have to wait
    // for activation.
    QApplication::setActiveWindow(&browser);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&browser));
    const std::pair<Qt::Key, QWidget*> mnemonics[] = {
        {Qt::Key_D, browser.ui.driveList}, {Qt::Key_P, browser.ui.folderList}, {Qt::Key_F, browser.ui.fileList}};
    for (const auto& [key, list] : mnemonics) {
      QTest::keyClick(&browser, key, Qt::AltModifier);
      EXPECT_EQ(QApplication::focusWidget(), list) << "Alt+" << QKeySequence(key).toString().toStdString();
    }
    fs::create_directories(KESTREL_SCREENSHOT_DIR);
    browser.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/input_browser_pieces.png"));
    // Row 0 is not the row selected so far, so the result below can come only from the clicks.
    QListWidgetItem* first = browser.ui.fileList->item(0);
    // The click first: a double click on its own is not taken as one offscreen.
    const QPoint at = browser.ui.fileList->visualItemRect(first).center();
    // visualItemRect() is in viewport coordinates, and the viewport is the widget that takes a
    // list's mouse events.
    QTest::mouseClick(browser.ui.fileList->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(browser.ui.fileList->viewport(), Qt::LeftButton, {}, at);
    // Accepting hides the dialog at once. If it is still visible it must be closed here, or exec()
    // would never return and the test would hang instead of failing.
    if (browser.isVisible()) {
      ADD_FAILURE() << "the double click chose nothing";
      browser.reject();
    }
  });
  ASSERT_EQ(browser.exec(), QDialog::Accepted);
  EXPECT_EQ(browser.ResultPath(), folder.File("pieces/VR_MOVIE.VRO01"));
}

TEST_F(BrowserTest, FolderChoicesRootAndDotDotNavigate) {
  VroSelectDialog browser(nullptr, "/");
  browser.SetFilePattern("*.VRO");
  browser.RefreshLists(folder.File("a"));  // a separator is added
  EXPECT_EQ(browser.ShownFolder(), folder.File("a/"));
  // Arrow keys open each folder the moment the selection reaches it.
  QTest::keyClick(browser.ui.folderList, Qt::Key_Down);
  // The key moved the selection from ".." to "deeper", but that only queued OpenFolderAt(); the
  // folder changes when the queue runs.
  Settle();
  EXPECT_EQ(browser.ShownFolder(), folder.File("a/deeper/"));
  EXPECT_EQ(Items(browser.ui.folderList), std::vector<std::string>{".."});
  EXPECT_TRUE(Items(browser.ui.fileList).empty());
  // A click on ".." (already selected) goes up, twice.
  for (const std::string& expected : {folder.File("a/"), folder.path()}) {
    // Each refill deletes the old items, so item 0 and its rectangle are looked up anew on every
    // pass.
    const QRect first = browser.ui.folderList->visualItemRect(browser.ui.folderList->item(0));
    QTest::mouseClick(browser.ui.folderList->viewport(), Qt::LeftButton, {}, first.center());
    Settle();
    EXPECT_EQ(browser.ShownFolder(), expected);
  }
  // The folder with a Japanese name, and back up.
  browser.ui.folderList->setCurrentRow(3);
  Settle();
  EXPECT_EQ(browser.ShownFolder(), folder.File("録画/"));
  QTest::mouseClick(browser.ui.rootButton, Qt::LeftButton);
  // No Settle() is needed: the root button calls RefreshLists() directly, without the queue the
  // lists use.
  EXPECT_EQ(browser.ShownFolder(), "/");
  // What the root holds depends on the machine, so only the absence of ".." is checked.
  const std::vector<std::string> atRoot = Items(browser.ui.folderList);
  EXPECT_EQ(std::count(atRoot.begin(), atRoot.end(), ".."), 0) << "no '..' at the root";
}

TEST_F(BrowserTest, AMissingFolderShowsEmptyListsAndAcceptNeedsAFile) {
  VroSelectDialog browser(nullptr, "/");
  // "gone" is never created. Its name is cut from the path as text and still shown, while the
  // lists stay empty, without even a "..".
  browser.SetStartPath(folder.File("gone/A.VRO"));
  browser.SetFilePattern("*.VRO");
  QTimer::singleShot(0, &browser, [&] {
    EXPECT_EQ(browser.ShownFolder(), folder.File("gone/"));
    EXPECT_EQ(browser.ui.folderList->count(), 0);
    EXPECT_EQ(browser.ui.fileList->count(), 0);
    std::string said;
    // The click below does not return until the message box closes, so the code that reads and
    // dismisses the box has to be queued first.
    QTimer::singleShot(0, [&said] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        said = ToUtf8(box->windowTitle() + ": " + box->text());
        box->defaultButton()->click();
      }
    });
    QTest::mouseClick(browser.ui.selectButton, Qt::LeftButton);
    EXPECT_EQ(said, "エラー: ファイルが選択されていません.");
    EXPECT_TRUE(browser.isVisible()) << "the browser stays open";
    QTest::keyClick(&browser, Qt::Key_Escape);
  });
  EXPECT_EQ(browser.exec(), QDialog::Rejected);
  // Only Accept() writes the result, so after a cancel the starting path is still there.
  EXPECT_EQ(browser.ResultPath(), folder.File("gone/A.VRO"));
}

TEST_F(BrowserTest, TheOutputBrowserReturnsTheFolderShown) {
  DstPathSelectDialog browser(nullptr, "/home/");
  browser.SetStartFolder(folder.path());
  QTimer::singleShot(0, &browser, [&] {
    browser.ui.folderList->setCurrentRow(2);  // "b" opens, with ".." highlighted in it
    Settle();
    // The refill selects row 0 with the list's signals blocked, so ".." is highlighted but not
    // opened. The result is the folder shown, not the highlighted row.
    EXPECT_EQ(ToUtf8(browser.ui.folderList->currentItem()->text()), "..");
    QTest::keyClick(&browser, Qt::Key_Return);
  });
  ASSERT_EQ(browser.exec(), QDialog::Accepted);
  EXPECT_EQ(browser.ResultFolder(), folder.File("b/"));
  // An empty starting folder shows the fallback.
  DstPathSelectDialog empty(nullptr, "/tmp/");
  empty.RefreshLists("");
  EXPECT_EQ(empty.ShownFolder(), "/tmp/");
}

TEST(PathBrowser, ParentFolderAndOpenFolder) {
  EXPECT_EQ(ParentFolder("/a/b/"), "/a/");
  EXPECT_EQ(ParentFolder("/a/"), "/");
  // The root is its own parent, so going up ends there.
  EXPECT_EQ(ParentFolder("/"), "/");
  EXPECT_EQ(ParentFolder("/録画/表/"), "/録画/");
  EXPECT_EQ(OpenFolder("/録画/", "表"), "/録画/表/");
  EXPECT_EQ(OpenFolder("/a/b/", ".."), "/a/");
  EXPECT_EQ(FolderOfPath("/rec/A.VRO"), "/rec/");
  // A bare file name has no folder; Start() passes this empty text on, and the browser shows its
  // fallback folder.
  EXPECT_EQ(FolderOfPath("A.VRO"), "");
}

TEST(PathBrowser, DriveListHasRootHomeAndRealMounts) {
  // Lines in the layout of /proc/mounts: device, mount point, type, options. A space in a mount
  // point is written there as \040.
  const std::string mounts =
      "/dev/vda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sr0 /media/user/DVD\\040VIDEO udf ro 0 0\n"
      "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
      "server:/share /mnt/share nfs4 rw 0 0\n"
      "/dev/sdb1 /media/user/録画 vfat rw 0 0\n"
      "/dev/sdb1 /media/user/録画 vfat rw 0 0\n";
  // The root and the home folder come first, then the mounts in table order, each ending in a
  // separator. proc, tmpfs and the /snap mount are left out, and the repeated /dev/sdb1 line
  // counts once.
  const std::vector<std::string> drives = DriveFolders(mounts, "/home/user/");
  EXPECT_EQ(drives, (std::vector<std::string>{"/", "/home/user/", "/media/user/DVD VIDEO/", "/mnt/share/",
                                              "/media/user/録画/"}));
  // "/" is a prefix of this path too, but the longer match wins; "/etc/" below has only "/" and
  // gets 0. RefreshLists() uses the index as the row to select.
  EXPECT_EQ(DriveOfPath(drives, "/home/user/rec/"), 1u);
  EXPECT_EQ(DriveOfPath(drives, "/media/user/DVD VIDEO/DVD_RTAV/"), 2u);
  EXPECT_EQ(DriveOfPath(drives, "/etc/"), 0u);
  // The home folder shows as "~" (its path is the tooltip).
  EXPECT_EQ(DriveLabel("/home/user/", "/home/user"), "~");
  EXPECT_EQ(DriveLabel("/mnt/share/", "/home/user/"), "/mnt/share/");
  // A home folder that is the root itself keeps its own name instead of "~".
  EXPECT_EQ(DriveLabel("/", "/"), "/");
}

}  // namespace
}  // namespace kestrel::gui
