// The main dialog on its real widgets, offscreen: settings to controls and
// back, cutting against inherited chapters, the chapter interval, the
// sector edits, the commands refused while a conversion runs, and whole
// runs answered from a script or stopped from the progress window.
#include "gui/main_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>

#include "gui/frame_window.h"
#include "gui/path_select_dialogs.h"
#include "gui/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/qt_user_interface.h"
#include "gui/trim_dialog.h"
#include "platform/catalogue.h"
#include "testing/recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel::gui {
namespace {

using platform::MessageAnswer;
using platform::QuestionId;
namespace fs = std::filesystem;

struct MainDialogTest : ::testing::Test {
  testing::TempFolder folder;
  testing::ScriptedUserInterface ui;
  ProcessState state{ui, ProgramPaths{folder.path(), folder.File("kestrel.DAT"), folder.path()}};
  std::unique_ptr<MyDialog> dialog;

  void Open() {
    dialog = std::make_unique<MyDialog>(state);
    dialog->ShowSettings();
    dialog->show();
  }
  Ui::MyDialog& W() { return dialog->ui; }
  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Typed key by key; text beyond ASCII (which an input method would
  // compose) is put in as a whole.
  void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {
      edit->setText(text);
    }
  }
};

// A stored value shows as a control and comes back as the control's value.
TEST_F(MainDialogTest, StoredValuesShowAsTheirControlAndComeBackAsIt) {
  struct Case {
    const char* name;
    int32_t ConversionSettings::*field;
    int32_t stored;
    const char* shows;  // object name of the control checked
    int32_t back;
  };
  const Case cases[] = {
      {"playback 7", &ConversionSettings::playbackMode, 7, "playRepeatRadio", 3},
      {"playback -1", &ConversionSettings::playbackMode, -1, "playRepeatRadio", 3},
      {"playback 2", &ConversionSettings::playbackMode, 2, "playStopRadio", 2},
      {"resolution 5", &ConversionSettings::resolution, 5, "resolutionAutoRadio", 2},
      {"resolution 1", &ConversionSettings::resolution, 1, "resolutionHalfD1Radio", 1},
      {"audio 9", &ConversionSettings::audioFormat, 9, "audioMpeg1Radio", 2},
      {"chapters 4", &ConversionSettings::chapterMode, 4, "chapterNoneRadio", 2},
      {"titles 3", &ConversionSettings::multipleTitles, 3, "multipleTitlesRadio", 1},
      {"aspect -1", &ConversionSettings::wideAspect, -1, "aspect16x9Radio", 1},
      {"following files 5", &ConversionSettings::readFollowingFiles, 5, "followingFilesCheck", 1},
      {"disc image 1", &ConversionSettings::fromDiscImage, 1, "discImageCheck", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.settings = DefaultSettings(state.paths);
    state.settings.*c.field = c.stored;
    Open();
    EXPECT_TRUE(dialog->findChild<QAbstractButton*>(c.shows)->isChecked());
    EXPECT_EQ(dialog->CollectSettings(false), 0);
    EXPECT_EQ(state.settings.*c.field, c.back);
  }
  // Cutting is on only for exactly 1.
  state.settings.trimEnabled = 2;
  Open();
  EXPECT_FALSE(W().trimEnabledCheck->isChecked());
  EXPECT_FALSE(W().trimStartEdit->isEnabled());
  dialog->CollectSettings(false);
  EXPECT_EQ(state.settings.trimEnabled, 0);
}

TEST_F(MainDialogTest, PathsAndSectorsGoBothWays) {
  SetPath(state.settings.inputPath, "/録画/VR_MOVIE.VRO");
  SetPath(state.settings.outputFolder, "/出力/");
  state.settings.trimEnabled = 1;
  state.settings.trimStartSector = 1200;
  state.settings.trimEndSector = -5;
  Open();
  EXPECT_EQ(W().inputPathEdit->text(), QString::fromUtf8("/録画/VR_MOVIE.VRO"));
  EXPECT_EQ(W().trimStartEdit->text(), "1200");
  EXPECT_EQ(W().trimEndEdit->text(), "-5");
  Type(W().outputFolderEdit, QString::fromUtf8("/ほか/"));
  Type(W().trimStartEdit, " +77x");
  Type(W().trimEndEdit, "abc");
  EXPECT_EQ(dialog->CollectSettings(false), 0);
  EXPECT_EQ(PathText(state.settings.outputFolder), "/ほか/");
  EXPECT_EQ(state.settings.trimStartSector, 77);
  EXPECT_EQ(state.settings.trimEndSector, 0);
}

// `count` copies of a three-byte character.
std::string Repeated(const char* character, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += character;
  return s;
}

// A path edit longer than its 259-byte field is refused with a message and
// never cut: a cut output folder names a folder above it, a cut input path
// another file. The stored path stays; nothing starts.
TEST_F(MainDialogTest, APathTooLongForItsFieldIsRefusedNotCut) {
  struct Case {
    const char* name;
    QLineEdit* Ui::MyDialog::*edit;
    PathBuffer ConversionSettings::*field;
    std::string text;
    const char* message;
  };
  // The folder of 279 bytes whose first 259 end at a separator: cut there,
  // the volume went into its parent.
  const std::string parent = "/tmp/" + std::string(253, 'p') + "/";
  const Case cases[] = {
      {"output folder of 279 bytes", &Ui::MyDialog::outputFolderEdit, &ConversionSettings::outputFolder,
       parent + std::string(20, 'c') + "/", kMessageOutputFolderTooLong},
      // 259 bytes without the separator the conversion adds.
      {"output folder of 259 bytes", &Ui::MyDialog::outputFolderEdit, &ConversionSettings::outputFolder,
       "/" + std::string(258, 'o'), kMessageOutputFolderTooLong},
      {"Japanese input path", &Ui::MyDialog::inputPathEdit, &ConversionSettings::inputPath,
       "/録画/" + Repeated("録", 86) + ".VRO", kMessageInputPathTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.text.size(), 259u);
    state.settings = DefaultSettings(state.paths);
    const std::string stored(PathText(state.settings.*c.field));
    ui.messages.clear();
    Open();
    (W().*c.edit)->setText(ToQString(c.text));
    Click(W().executeButton);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui.messages.at(0).caption, "エラー");
    EXPECT_TRUE(ui.progressCaptions.empty()) << "a conversion started";
    EXPECT_EQ(PathText(state.settings.*c.field), stored);
    EXPECT_EQ(ToUtf8((W().*c.edit)->text()), c.text) << "the edit lost its text";
    // Collected silently (on closing): still not cut.
    EXPECT_EQ(dialog->CollectSettings(false), c.message == kMessageInputPathTooLong ? kInputPathTooLong
                                                                                    : kOutputFolderTooLong);
    EXPECT_EQ(PathText(state.settings.*c.field), stored);
  }
  // 259 bytes of input path fit.
  const std::string fits = "/" + std::string(258, 'i');
  W().inputPathEdit->setText(ToQString(fits));
  W().outputFolderEdit->setText(ToQString(folder.File("out/")));
  EXPECT_EQ(dialog->CollectSettings(true), kValuesTaken);
  EXPECT_EQ(PathText(state.settings.inputPath), fits);
}

TEST_F(MainDialogTest, SectorEditsAreNotReadWhileCuttingIsOff) {
  state.settings.trimEnabled = 1;
  state.settings.trimStartSector = 10;
  state.settings.trimEndSector = 20;
  Open();
  Type(W().trimStartEdit, "999");
  Click(W().trimEnabledCheck);  // off: the edits keep their text, the sectors their values
  EXPECT_FALSE(W().trimStartEdit->isEnabled());
  EXPECT_EQ(W().trimStartEdit->text(), "999");
  dialog->CollectSettings(false);
  EXPECT_EQ(state.settings.trimEnabled, 0);
  EXPECT_EQ(state.settings.trimStartSector, 10);
  EXPECT_EQ(state.settings.trimEndSector, 20);
}

TEST_F(MainDialogTest, CuttingAndInheritedChaptersExcludeEachOther) {
  // Stored with both: cutting wins, and the settings already say so.
  state.settings.trimEnabled = 1;
  state.settings.chapterMode = 0;
  Open();
  EXPECT_TRUE(W().trimEnabledCheck->isChecked());
  EXPECT_TRUE(W().chapterNoneRadio->isChecked());
  EXPECT_FALSE(W().chapterInheritRadio->isEnabled());
  EXPECT_EQ(state.settings.chapterMode, 2);

  // Cutting off: inheriting can be chosen again, "no chapters" stays.
  Click(W().trimEnabledCheck);
  EXPECT_EQ(state.settings.trimEnabled, 0);
  EXPECT_TRUE(W().chapterInheritRadio->isEnabled());
  EXPECT_TRUE(W().chapterNoneRadio->isChecked());
  EXPECT_FALSE(W().trimRangeButton->isEnabled());

  // Inherit chosen, then cutting on: the choice moves to "no chapters".
  Click(W().chapterInheritRadio);
  ASSERT_TRUE(W().chapterInheritRadio->isChecked());
  Click(W().trimEnabledCheck);
  EXPECT_EQ(state.settings.trimEnabled, 1);
  EXPECT_TRUE(W().chapterNoneRadio->isChecked());
  EXPECT_FALSE(W().chapterInheritRadio->isEnabled());
  EXPECT_TRUE(W().trimStartEdit->isEnabled());
  EXPECT_TRUE(W().trimRangeButton->isEnabled());
  dialog->CollectSettings(false);
  EXPECT_EQ(state.settings.chapterMode, 2);
}

TEST_F(MainDialogTest, ChapterIntervalIsTakenOnlyInItsRangeAndOnlyForIntervals) {
  struct Case {
    const char* text;
    int result;
    int32_t stored;  // chapterInterval afterwards (180 before)
  };
  const Case cases[] = {{"29", 1, 180}, {"30", 0, 30}, {"600", 0, 600}, {"601", 1, 180},
                        {"  45abc", 0, 45}, {"abc", 1, 180}, {"-30", 1, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    state.settings = DefaultSettings(state.paths);
    ui.messages.clear();
    Open();
    Click(W().chapterIntervalRadio);
    EXPECT_TRUE(W().chapterIntervalEdit->isEnabled());
    Type(W().chapterIntervalEdit, c.text);
    EXPECT_EQ(dialog->CollectSettings(true), c.result);
    EXPECT_EQ(state.settings.chapterInterval, c.stored);
    EXPECT_EQ(state.settings.chapterMode, 1);
    if (c.result == 1) {
      ASSERT_EQ(ui.Texts(), std::vector<std::string>{kChapterIntervalRefused});
      EXPECT_EQ(ui.messages[0].caption, "エラー");
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
    // Silent when asked so.
    ui.messages.clear();
    dialog->CollectSettings(false);
    EXPECT_TRUE(ui.messages.empty());
  }
  // With "no chapters" the edit is neither read nor refused.
  Click(W().chapterNoneRadio);
  EXPECT_FALSE(W().chapterIntervalEdit->isEnabled());
  Type(W().chapterIntervalEdit, "5");
  EXPECT_EQ(dialog->CollectSettings(true), 0);
  EXPECT_EQ(state.settings.chapterInterval, 180);
}

TEST_F(MainDialogTest, ExecuteWithARefusedIntervalStartsNothing) {
  state.settings.chapterMode = 1;
  state.settings.chapterInterval = 601;
  Open();
  Click(W().executeButton);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kChapterIntervalRefused});
  EXPECT_TRUE(ui.progressCaptions.empty());
}

TEST_F(MainDialogTest, RangeWithoutAnInputFileSaysSo) {
  SetPath(state.settings.inputPath, folder.File("none.VRO"));
  state.settings.trimEnabled = 1;
  Open();
  Click(W().trimRangeButton);
  ASSERT_EQ(ui.Texts(), std::vector<std::string>{"入力ファイルが見つかりません."});
  EXPECT_EQ(ui.messages[0].caption, "エラー");
}

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.append(url); }
};

TEST_F(MainDialogTest, HelpOpensTheHelpDocument) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  Open();
  Click(W().helpButton);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_TRUE(catcher.opened[0].toLocalFile().endsWith("README.HTM")) << catcher.opened[0].toString().toStdString();
}

// Runs `inBrowser` on the browser the next click opens, then lets it go.
void OnNextBrowser(const std::function<void(PathSelectDialog&)>& inBrowser) {
  QTimer::singleShot(0, [inBrowser] {
    auto* browser = qobject_cast<PathSelectDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(browser, nullptr);
    inBrowser(*browser);
    if (browser->isVisible()) browser->reject();
  });
}

TEST_F(MainDialogTest, TheInputBrowserFollowsTheDiscImageBox) {
  for (const char* name : {"A.VRO", "DISC.I01"}) testing::WriteWholeFile(folder.File(name), "x");
  SetPath(state.settings.inputPath, folder.File("A.VRO"));
  Open();
  const auto browse = [&](QString& title, std::vector<std::string>& files) {
    OnNextBrowser([&](PathSelectDialog& browser) {
      title = browser.windowTitle();
      files.clear();
      auto* list = browser.findChild<QListWidget*>("fileList");
      for (int i = 0; i < list->count(); ++i) files.push_back(ToUtf8(list->item(i)->text()));
    });
    Click(W().inputBrowseButton);
  };
  QString title;
  std::vector<std::string> files;
  Click(W().discImageCheck);
  EXPECT_EQ(state.settings.fromDiscImage, 1);
  browse(title, files);
  EXPECT_EQ(title, QStringLiteral("イメージファイル（*.I01～*.I09）選択"));
  EXPECT_EQ(files, std::vector<std::string>{"DISC.I01"});
  Click(W().discImageCheck);
  browse(title, files);
  EXPECT_EQ(title, QStringLiteral("VROファイル（*.VRO）選択"));
  EXPECT_EQ(files, std::vector<std::string>{"A.VRO"});
  // Chosen: the edit shows the path.
  OnNextBrowser([](PathSelectDialog& browser) {
    browser.findChild<QListWidget*>("fileList")->setCurrentRow(0);
    QTest::mouseClick(browser.findChild<QPushButton*>("selectButton"), Qt::LeftButton);
  });
  Click(W().inputBrowseButton);
  EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), folder.File("A.VRO"));
}

// Sets an environment variable for one scope.
struct ScopedEnvironment {
  ScopedEnvironment(const char* name, const std::string& value) : name_(name), old_(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedEnvironment() { qputenv(name_, old_); }
  const char* name_;
  QByteArray old_;
};

// Without a path both browsers start in the home folder (not the program's
// folder); the input browser lists the pieces of a split recording, and
// choosing a first piece switches on reading the pieces after it.
TEST_F(MainDialogTest, BrowsersStartAtHomeAndAFirstPieceReadsOn) {
  const ScopedEnvironment home("HOME", folder.File("home"));
  fs::create_directories(folder.File("home/rec"));
  for (const char* name : {"VR_MOVIE.VR1", "VR_MOVIE.VR2", "VR_MANGR.IFO"}) {
    testing::WriteWholeFile(folder.File(std::string("home/rec/") + name), "x");
  }
  Open();
  std::vector<std::string> shown;
  for (QAbstractButton* browse : {static_cast<QAbstractButton*>(W().inputBrowseButton),
                                  static_cast<QAbstractButton*>(W().outputBrowseButton)}) {
    OnNextBrowser([&](PathSelectDialog& browser) { shown.push_back(browser.ShownFolder()); });
    Click(browse);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{folder.File("home/"), folder.File("home/")}));
  ASSERT_FALSE(W().followingFilesCheck->isChecked());
  OnNextBrowser([&](PathSelectDialog& browser) {
    browser.RefreshLists(folder.File("home/rec/"));
    auto* files = browser.findChild<QListWidget*>("fileList");
    std::vector<std::string> names;
    for (int i = 0; i < files->count(); ++i) names.push_back(ToUtf8(files->item(i)->text()));
    EXPECT_EQ(names, (std::vector<std::string>{"VR_MOVIE.VR1", "VR_MOVIE.VR2"}));
    files->setCurrentRow(0);
    QTest::mouseClick(browser.findChild<QPushButton*>("selectButton"), Qt::LeftButton);
  });
  Click(W().inputBrowseButton);
  EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), folder.File("home/rec/VR_MOVIE.VR1"));
  EXPECT_TRUE(W().followingFilesCheck->isChecked());
  EXPECT_EQ(state.settings.readFollowingFiles, 1);
}

TEST_F(MainDialogTest, TheOutputBrowserPutsTheFolderShownInTheEdit) {
  std::filesystem::create_directories(folder.File("out"));
  Open();
  Type(W().outputFolderEdit, QString::fromUtf8(folder.File("out").c_str()));
  OnNextBrowser([](PathSelectDialog& browser) {
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("出力先フォルダ選択"));
    QTest::keyClick(&browser, Qt::Key_Return);
  });
  // Enter on a focused button presses that button, not Execute.
  W().outputBrowseButton->setFocus();
  QTest::keyClick(W().outputBrowseButton, Qt::Key_Return);
  EXPECT_EQ(ToUtf8(W().outputFolderEdit->text()), folder.File("out/"));
  EXPECT_EQ(PathText(state.settings.outputFolder), folder.File("out/"));
}

// A browser result that does not fit its field is refused with the same
// message; the edit and the stored path keep what they held.
TEST_F(MainDialogTest, ABrowserResultTooLongForItsFieldIsRefused) {
  const std::string deep = folder.File(std::string(200, 'd') + "/" + std::string(60, 'e') + "/");
  fs::create_directories(deep);
  testing::WriteWholeFile(deep + "VR_MOVIE.VRO", "x");
  ASSERT_GE(deep.size(), 260u);
  SetPath(state.settings.inputPath, folder.File("A.VRO"));
  SetPath(state.settings.outputFolder, folder.File("out/"));
  Open();
  const auto choose = [&](QAbstractButton* browse) {
    OnNextBrowser([&](PathSelectDialog& browser) {
      browser.RefreshLists(deep);
      if (auto* files = browser.findChild<QListWidget*>("fileList")) files->setCurrentRow(0);
      QTest::mouseClick(browser.findChild<QPushButton*>("selectButton"), Qt::LeftButton);
    });
    Click(browse);
  };
  choose(W().inputBrowseButton);
  choose(W().outputBrowseButton);
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{kMessageInputPathTooLong, kMessageOutputFolderTooLong}));
  EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), folder.File("A.VRO"));
  EXPECT_EQ(ToUtf8(W().outputFolderEdit->text()), folder.File("out/"));
  EXPECT_EQ(PathText(state.settings.inputPath), folder.File("A.VRO"));
  EXPECT_EQ(PathText(state.settings.outputFolder), folder.File("out/"));
}

// Drops the local `path` on the dialog at the centre of `on`, as the window
// system hands a drop to the widget under the pointer that takes drops.
void Drop(MyDialog& dialog, QWidget* on, const std::string& path) {
  ASSERT_FALSE(on->acceptDrops()) << "the edit would take the drop as text";
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(ToQString(path))});
  const QPointF at = on->mapTo(&dialog, on->rect().center());
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &drop);
  EXPECT_TRUE(drop.isAccepted());
}

// A file or a folder dropped on the window sets the input (a folder: the
// recording it holds, found by the command line's rules), dropped on the
// output edit the output folder; never the URL as text in an edit.
TEST_F(MainDialogTest, DroppedFilesAndFoldersSetThePaths) {
  fs::create_directories(folder.File("disc/DVD_RTAV"));
  fs::create_directories(folder.File("pieces"));
  fs::create_directories(folder.File("empty"));
  testing::WriteWholeFile(folder.File("A.VRO"), "x");
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(1)};
  ASSERT_TRUE(testing::MakeRecording(recipe, folder.File("disc/DVD_RTAV")));
  recipe.pieces = 2;
  recipe.pieceName = "VR_MOVIE.VRO01";
  ASSERT_TRUE(testing::MakeRecording(recipe, folder.File("pieces")));
  Open();
  struct Case {
    const char* dropped;
    std::string input;
    bool following;
  };
  const Case cases[] = {
      {"A.VRO", folder.File("A.VRO"), false},
      {"disc", folder.File("disc/DVD_RTAV/VR_MOVIE.VRO"), false},
      {"pieces", folder.File("pieces/VR_MOVIE.VRO01"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped);
    W().followingFilesCheck->setChecked(false);
    state.settings.readFollowingFiles = 0;
    Drop(*dialog, W().inputPathEdit, folder.File(c.dropped));
    EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), c.input);
    EXPECT_EQ(PathText(state.settings.inputPath), c.input);
    EXPECT_EQ(W().followingFilesCheck->isChecked(), c.following);
  }
  // On the output edit: the folder, or the folder of a file.
  Drop(*dialog, W().outputFolderEdit, folder.File("empty"));
  EXPECT_EQ(ToUtf8(W().outputFolderEdit->text()), folder.File("empty/"));
  Drop(*dialog, W().outputFolderEdit, folder.File("A.VRO"));
  EXPECT_EQ(ToUtf8(W().outputFolderEdit->text()), folder.path());
  EXPECT_TRUE(ui.messages.empty());
  // A folder without a recording says so and changes nothing.
  Drop(*dialog, W().trimEnabledCheck, folder.File("empty"));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{folder.File("empty") + " に録画（*.VRO, *.VRO01, *.I01）が見つかりません."});
  EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), folder.File("pieces/VR_MOVIE.VRO01"));
}

// The frame around the dialog: its close box and the File menu run the
// dialog's close check, which refuses while a conversion runs (leaving the
// settings the conversion reads alone) and collects the controls otherwise.
TEST_F(MainDialogTest, TheFrameClosesOnlyWhenNotBusyAndCollectsFirst) {
  auto* owned = new MyDialog(state);
  owned->ShowSettings();
  MyFrameWindow frame(owned);
  frame.show();
  EXPECT_EQ(owned->size(), QSize(650, 540));
  EXPECT_EQ(frame.minimumSize(), frame.maximumSize()) << "the frame can be resized";
  Click(owned->ui.multipleTitlesRadio);
  state.conversion.progress.conversionBusy = 1;
  EXPECT_FALSE(frame.close());
  frame.exitAction->trigger();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(state.settings.multipleTitles, 0) << "collected in the middle of a conversion";
  state.conversion.progress.conversionBusy = 0;
  frame.exitAction->trigger();
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(state.settings.multipleTitles, 1);
}

// In the frame, as the program runs it: once Execute had the focus (Tab
// passing over it, or a click), Enter in an edit still executes, and the
// default mark comes back; Enter on another focused button is that button's.
TEST_F(MainDialogTest, EnterInAnEditExecutesAfterExecuteHadTheFocus) {
  SetPath(state.settings.inputPath, folder.File("none.VRO"));
  auto* owned = new MyDialog(state);
  owned->ShowSettings();
  MyFrameWindow frame(owned);
  frame.show();
  QApplication::setActiveWindow(&frame);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  Ui::MyDialog& w = owned->ui;
  for (QWidget* edit : {static_cast<QWidget*>(w.inputPathEdit), static_cast<QWidget*>(w.outputFolderEdit),
                        static_cast<QWidget*>(w.chapterIntervalRadio)}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    ui.messages.clear();
    w.executeButton->setFocus(Qt::TabFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(w.executeButton->isDefault()) << "the default mark went";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"入力ファイルが存在しません."}) << "Enter did not execute";
  }
  ui.messages.clear();
  int helps = 0;
  QObject::disconnect(w.helpButton, nullptr, owned, nullptr);
  QObject::connect(w.helpButton, &QPushButton::clicked, [&helps] { ++helps; });
  w.helpButton->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(w.executeButton->isDefault());
  QTest::keyClick(w.helpButton, Qt::Key_Return);
  EXPECT_EQ(helps, 1);
  EXPECT_TRUE(ui.messages.empty()) << "Enter on a focused button executed";
}

// A recording and an output folder named in the settings, converted with Execute.
struct MainDialogRunTest : MainDialogTest {
  std::optional<testing::MadeRecording> made;
  std::string out;
  void SetUp() override {
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(2)};
    made = testing::MakeRecording(recipe, folder.File("rec"));
    ASSERT_TRUE(made);
    out = folder.File("out/");
    state.settings = DefaultSettings(state.paths);
    SetPath(state.settings.inputPath, made->vro);
    SetPath(state.settings.outputFolder, out);
  }
  // In place of the recording: one of `seconds`, 16:9 with MPEG audio.
  bool MakeWideMpegRecording(double seconds) {
    testing::RecordingRecipe recipe;
    recipe.recordings = {testing::Part(seconds)};
    recipe.aspect = "16:9";
    recipe.audio = "mp2";
    made = testing::MakeRecording(recipe, folder.File("wide"));
    return made.has_value();
  }
};

// A run that fills the disk reports it as the command line does: the
// reason, and the incomplete volume's files that stay.
TEST_F(MainDialogRunTest, AFullDiskIsSaidWithTheFilesLeft) {
  testing::Tmpfs disk(out, testing::TmpfsSizeFor(64 * 1024));
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.error();
  Open();
  Click(W().executeButton);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"出力ファイルの書き込みでエラーが発生しました（VOB_##_#.VOB）.\n"
                                                 "ディスクの空きが足りません.\n出力先フォルダ " +
                                                 out + " のボリュームは未完成です（書き込んだファイル VTS_01_1.VOB は残してあります）."});
  EXPECT_TRUE(fs::exists(out + "VTS_01_1.VOB"));
}

TEST_F(MainDialogRunTest, EveryMessageOfARunIsAnsweredFromTheScript) {
  fs::create_directories(out);
  testing::WriteWholeFile(out + "OLD.VOB", "old");
  // First run: the deletion question answered No, nothing converted.
  Open();
  Click(W().executeButton);
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::DeleteOldOutput});
  EXPECT_TRUE(ui.progressCaptions.empty());
  EXPECT_TRUE(fs::exists(out + "OLD.VOB"));

  // Second run: Yes; the old file goes, the volume comes, one report.
  ui.messages.clear();
  ui.answers = {MessageAnswer::Yes};
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);  // Enter in an edit is Execute
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].caption, "情報");
  EXPECT_EQ(ui.messages[1].text, "正常終了しました.");
  EXPECT_EQ(ui.messages[1].icon, platform::MessageIcon::Information);
  EXPECT_FALSE(fs::exists(out + "OLD.VOB"));
  EXPECT_TRUE(fs::exists(out + "VIDEO_TS.IFO"));
  EXPECT_EQ(state.conversion.progress.conversionBusy, 0);
  EXPECT_GT(ui.dispatchCount, 0);
}

TEST_F(MainDialogRunTest, GuardedCommandsDoNothingWhileAConversionRuns) {
  state.settings.chapterMode = 2;
  Open();
  QSignalSpy exits(dialog.get(), &MyDialog::exitRequested);
  // Any window a refused command opened anyway is closed again, and counted.
  int windowsOpened = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++windowsOpened;
      modal->close();
    }
  });
  closer.start(20);
  bool tried = false;
  ui.onDispatch = [&](int) {
    if (tried) return;
    tried = true;
    const bool cutting = W().trimEnabledCheck->isChecked();
    Click(W().trimEnabledCheck);
    EXPECT_EQ(W().trimEnabledCheck->isChecked(), cutting);
    EXPECT_EQ(state.settings.trimEnabled, 0);
    const bool following = W().followingFilesCheck->isChecked();
    Click(W().followingFilesCheck);
    EXPECT_EQ(W().followingFilesCheck->isChecked(), following);
    Click(W().trimRangeButton);
    Click(W().inputBrowseButton);
    Click(W().outputBrowseButton);
    dialog->OnAbout();
    Click(W().executeButton);
    Click(W().exitButton);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->CanClose());
  };
  Click(W().executeButton);
  EXPECT_TRUE(tried);
  EXPECT_EQ(windowsOpened, 0);
  EXPECT_EQ(exits.count(), 0);
  // A second run inside the first would have asked about the first one's files.
  EXPECT_TRUE(ui.questions.empty()) << "a second conversion started";
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"正常終了しました."});
  // Once the run is over the commands work again.
  Click(W().exitButton);
  EXPECT_EQ(exits.count(), 1);
}

// With the desktop's own user interface: Esc on the progress window in the
// middle of a long conversion ends it with the stop message.
TEST_F(MainDialogRunTest, EscOnTheProgressWindowStopsTheConversion) {
  // The recording followed by 12 GiB without packs (a hole: no disk used).
  const std::string image = folder.File("DISC.I01");
  fs::copy_file(made->vro, image);
  fs::resize_file(image, 12ULL << 30);
  QtUserInterface desktop;
  ProcessState run(desktop, state.paths);
  run.settings = state.settings;
  SetPath(run.settings.inputPath, image);
  run.settings.fromDiscImage = 1;
  run.settings.chapterMode = 2;
  MyDialog shown(run);
  shown.ShowSettings();
  shown.show();
  desktop.SetOwner(&shown);
  std::string report;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      report = ToUtf8(box->windowTitle() + ": " + box->text());
      box->accept();
    } else if (auto* progress = shown.findChild<ProgressDialog*>(); progress && progress->isVisible()) {
      QTest::keyClick(progress, Qt::Key_Escape);
    }
  });
  watcher.start(50);
  const auto started = std::chrono::steady_clock::now();
  shown.OnExecute();
  EXPECT_EQ(report, "情報: 変換処理を中止しました.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "not stopped early";
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));
  EXPECT_EQ(run.conversion.progress.conversionBusy, 0);
}

// What lsdvd reads of the volume's first title: "16/9 mpeg1" and the like.
std::string DeclaredAttributes(const std::string& volume) {
  std::string listing;
  testing::RunProgram({"sh", "-c", "lsdvd -a -v \"$1\" 2>/dev/null", "sh", volume}, &listing);
  const auto field = [&listing](const std::string& key, size_t after) {
    const size_t at = after == std::string::npos ? after : listing.find(key, after);
    if (at == std::string::npos) return std::string("?");
    const size_t from = at + key.size();
    return listing.substr(from, listing.find_first_of(", \n", from) - from);
  };
  return field("Aspect ratio: ", 0) + " " + field("Format: ", listing.find("\tAudio: 1,"));
}

// With the dialog's defaults (4:3, Dolby Digital) a 16:9 recording with MPEG
// audio is a contradiction: asked first; Yes declares the recording's values
// (and the radio buttons show them), No the choices as they stand.
TEST_F(MainDialogRunTest, ChoicesThatContradictTheRecordingAreAskedAbout) {
  ASSERT_TRUE(MakeWideMpegRecording(2));
  state.settings = DefaultSettings(state.paths);
  SetPath(state.settings.inputPath, made->vro);
  state.settings.chapterMode = 2;
  struct Case {
    MessageAnswer answer;
    const char* declared;
    bool wideChecked;
  };
  for (const Case& c : {Case{MessageAnswer::Yes, "16/9", true}, Case{MessageAnswer::No, "4/3", false}}) {
    SCOPED_TRACE(c.declared);
    const std::string volume = folder.File(std::string("out") + c.declared[0] + "/");
    SetPath(state.settings.outputFolder, volume);
    state.settings.wideAspect = 0;
    state.settings.audioFormat = kAudioAc3Stereo;
    ui.messages.clear();
    ui.questions.clear();
    ui.answers = {c.answer};
    Open();
    Click(W().executeButton);
    ASSERT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::UseRecordingAttributes});
    EXPECT_EQ(ui.messages.at(0).caption, "確認");
    EXPECT_EQ(ui.messages.at(0).text,
              "設定されたｱｽﾍﾟｸﾄ比・音声が入力ファイルの内容と異なります.\n"
              "  ｱｽﾍﾟｸﾄ比：4：3（入力ファイル：16：9）\n"
              "  音声：Dolby Digital 2ch（入力ファイル：MPEG1）\n"
              "入力ファイルの値で変換しますか？");
    EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
    EXPECT_EQ(W().aspect16x9Radio->isChecked(), c.wideChecked);
    EXPECT_EQ(W().audioMpeg1Radio->isChecked(), c.wideChecked);
    const std::string audio = c.wideChecked ? "mpeg1" : "ac3";
    EXPECT_EQ(DeclaredAttributes(volume), std::string(c.declared) + " " + audio);
  }
  // Choices that match the recording ask nothing.
  ui.messages.clear();
  ui.questions.clear();
  SetPath(state.settings.outputFolder, folder.File("same/"));
  Open();
  for (QAbstractButton* radio : {static_cast<QAbstractButton*>(W().aspect16x9Radio), static_cast<QAbstractButton*>(W().audioMpeg1Radio)}) {
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));  // on its mark
  }
  Click(W().executeButton);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"正常終了しました."});
}

// The two questions before a conversion on the desktop's own message boxes:
// the recording's attributes (Enter: Yes, take them), then the deletion of
// old files, which names the folder and the count and answers No to Enter.
TEST_F(MainDialogRunTest, TheQuestionsOnTheDesktopAndTheirEnterAnswers) {
  ASSERT_TRUE(MakeWideMpegRecording(1));
  fs::create_directories(out);
  for (const char* old : {"VTS_01_1.VOB", "VTS_01_0.IFO", "VTS_01_0.BUP"}) testing::WriteWholeFile(out + old, "old");
  QtUserInterface desktop;
  ProcessState run(desktop, state.paths);
  run.settings = state.settings;
  SetPath(run.settings.inputPath, made->vro);
  run.settings.chapterMode = 2;
  MyDialog shown(run);
  shown.ShowSettings();
  shown.show();
  desktop.SetOwner(&shown);
  struct Seen {
    std::string text, defaultButton;
  };
  std::vector<Seen> seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen.push_back({ToUtf8(box->text()), box->defaultButton() ? ToUtf8(box->defaultButton()->objectName()) : ""});
    fs::create_directories(KESTREL_SCREENSHOT_DIR);
    const char* name = seen.size() == 1 ? "/attribute_question.png" : "/deletion_question.png";
    box->grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR) + name);
    QTest::keyClick(box, Qt::Key_Return);
  });
  watcher.start(50);
  shown.OnExecute();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].defaultButton, "yesButton");
  EXPECT_EQ(seen[1].text, "出力先フォルダ " + out + " に『*.VOB,*.IFO,*.BUP』が既に存在します（3個）.\n"
                          "これらをすべて削除してよいですか？");
  EXPECT_EQ(seen[1].defaultButton, "noButton");
  EXPECT_TRUE(fs::exists(out + "VTS_01_1.VOB")) << "Enter deleted the old files";
  EXPECT_EQ(run.settings.wideAspect, 1) << "Enter did not take the recording's aspect ratio";
}

TEST_F(MainDialogRunTest, InheritingWithoutVrMangrAsksToGoOnWithoutChapters) {
  fs::remove(made->ifo);
  Open();
  Click(W().executeButton);  // No: nothing is converted
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::ContinueWithoutChapters});
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));
  ui.answers = {MessageAnswer::Yes};
  Click(W().executeButton);
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
}

// A folder typed into the input edit is taken as a dropped one is: the
// recording in it, read on into its pieces; one without a recording says
// so and converts nothing.
TEST_F(MainDialogRunTest, AFolderTypedAsTheInputConvertsTheRecordingInIt) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2)};
  recipe.pieces = 2;
  const auto pieces = testing::MakeRecording(recipe, folder.File("pieces"));
  ASSERT_TRUE(pieces);
  fs::create_directories(folder.File("empty"));
  Open();
  W().inputPathEdit->setText(ToQString(folder.File("empty")));
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{folder.File("empty") + " に録画（*.VRO, *.VRO01, *.I01）が見つかりません."});
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));

  ui.messages.clear();
  W().followingFilesCheck->setChecked(false);
  W().inputPathEdit->setText(ToQString(folder.File("pieces")));
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
  EXPECT_EQ(ToUtf8(W().inputPathEdit->text()), folder.File("pieces/VR_MOVIE.VR1"));
  EXPECT_TRUE(W().followingFilesCheck->isChecked());
  // The volume's VOB holds every sector of both pieces (navigation packs are
  // rewritten in place).
  EXPECT_EQ(fs::file_size(out + "VTS_01_1.VOB"), static_cast<uintmax_t>(pieces->totalSectors) * 2048u)
      << "both pieces converted";
}

// A first piece typed as the input with "read the following files" off: the
// run asks first, since the first piece alone is a part of the recording.
// No converts it as chosen; Yes checks the box and converts every piece.
TEST_F(MainDialogRunTest, AFirstPieceAloneAsksToReadItsFollowingFiles) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2)};
  recipe.pieces = 2;
  const auto pieces = testing::MakeRecording(recipe, folder.File("pieces"));
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->pieces.size(), 2u);
  Open();
  W().followingFilesCheck->setChecked(false);
  W().inputPathEdit->setText(ToQString(pieces->pieces[0].path));
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);  // unanswered: No
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::ReadFollowingFiles});
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0].text,
            "後続のファイル VR_MOVIE.VR2 がありますが、読み込まない設定です.\n後続のファイルも読み込みますか？");
  // The first piece holds one of the two recordings the management file describes.
  EXPECT_EQ(ui.Texts().back(),
            "正常終了しました.\nVR_MANGR.IFO には録画（セル）が 2 個ありますが、入力には 1 個しかありません"
            "（入力ファイルが途中で切れている可能性があります）.");
  EXPECT_FALSE(W().followingFilesCheck->isChecked());
  EXPECT_LT(fs::file_size(out + "VTS_01_1.VOB"), static_cast<uintmax_t>(pieces->totalSectors) * 2048u);

  ui.messages.clear();
  ui.questions.clear();
  ui.answers = {MessageAnswer::Yes, MessageAnswer::Yes};  // read on; delete the first run's volume
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  EXPECT_EQ(ui.questions, (std::vector<QuestionId>{QuestionId::ReadFollowingFiles, QuestionId::DeleteOldOutput}));
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
  EXPECT_TRUE(W().followingFilesCheck->isChecked());
  EXPECT_EQ(fs::file_size(out + "VTS_01_1.VOB"), static_cast<uintmax_t>(pieces->totalSectors) * 2048u);

  // Read on already: nothing is asked.
  ui.messages.clear();
  ui.questions.clear();
  ui.answers = {MessageAnswer::Yes};
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::DeleteOldOutput});
}

// A disc image piece typed as the input with the disc image box off: the run
// asks first whether to read it as an image. No reads it as a VRO (here it
// then stops at the missing VR_MANGR.IFO); Yes checks the box and converts it.
TEST_F(MainDialogRunTest, ADiscImagePieceReadAsAVroIsAskedAbout) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2)};
  recipe.imageName = "DISC.I01";
  const auto image = testing::MakeRecording(recipe, folder.File("image"));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->imagePieces.size(), 1u);
  Open();
  W().discImageCheck->setChecked(false);
  W().inputPathEdit->setText(ToQString(image->imagePieces[0].path));
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);  // unanswered: No
  ASSERT_FALSE(ui.questions.empty());
  EXPECT_EQ(ui.questions[0], QuestionId::ReadAsDiscImage);
  EXPECT_EQ(ui.messages[0].text,
            "DISC.I01 はディスクイメージの分割ファイルですが、VROとして読み込む設定です.\n"
            "ディスクイメージとして読み込みますか？");
  EXPECT_FALSE(W().discImageCheck->isChecked());
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));

  ui.messages.clear();
  ui.questions.clear();
  ui.answers = {MessageAnswer::Yes};
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::ReadAsDiscImage});
  EXPECT_TRUE(W().discImageCheck->isChecked());
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
  EXPECT_TRUE(fs::exists(out + "VIDEO_TS.IFO"));
}

// Pieces are read up to the ninth: with a tenth beside them the run asks
// first. No converts nothing; Yes converts the nine.
TEST_F(MainDialogRunTest, APieceAfterTheNinthIsAskedAbout) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(3)};
  recipe.pieces = 9;
  recipe.pieceName = "VR_MOVIE.VRO01";
  const auto pieces = testing::MakeRecording(recipe, folder.File("nine"));
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->pieces.size(), 9u);
  fs::copy_file(pieces->pieces[8].path, folder.File("nine/VR_MOVIE.VRO10"));
  Open();
  W().followingFilesCheck->setChecked(true);
  W().inputPathEdit->setText(ToQString(pieces->pieces[0].path));
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);  // unanswered: No
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::ConvertFirstNinePieces});
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"VR_MOVIE.VRO10 以降の分割ファイルは読み込まれません（9番目までです）.\n"
                                                 "9番目までを変換しますか？"});
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));

  ui.messages.clear();
  ui.questions.clear();
  ui.answers = {MessageAnswer::Yes};
  QTest::keyClick(W().inputPathEdit, Qt::Key_Return);
  EXPECT_EQ(ui.questions, std::vector<QuestionId>{QuestionId::ConvertFirstNinePieces});
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
  EXPECT_EQ(fs::file_size(out + "VTS_01_1.VOB"), static_cast<uintmax_t>(pieces->totalSectors) * 2048u);
}

// The cutting box checked and no range ever chosen (the sector edits at
// 0 and 0, also after the cut range dialog was cancelled): Execute says so
// and converts nothing, where it used to convert the first VOBU alone and
// report success. A range taken from the dialog converts.
TEST_F(MainDialogRunTest, CuttingWithNoRangeChosenConvertsNothingAndSaysSo) {
  Open();
  Click(W().trimEnabledCheck);
  ASSERT_TRUE(W().trimRangeButton->isEnabled());
  Click(W().executeButton);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kMessageCutRangeNotChosen});
  EXPECT_EQ(ui.messages[0].caption, "エラー");
  EXPECT_TRUE(ui.progressCaptions.empty());
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));

  // Range... opens on the whole input; Cancel keeps 0 and 0, and Enter in
  // an edit still converts nothing.
  const auto answerTrimDialog = [](const char* button, int32_t* shownEnd) {
    QTimer::singleShot(0, [button, shownEnd] {
      auto* trim = qobject_cast<TrimDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(trim) << "no cut range dialog open";
      *shownEnd = trim->WorkingEnd();
      QTest::mouseClick(trim->findChild<QAbstractButton*>(button), Qt::LeftButton);
    });
  };
  int32_t shownEnd = -1;
  answerTrimDialog("cancelButton", &shownEnd);
  Click(W().trimRangeButton);
  EXPECT_GT(shownEnd, 0) << "the dialog did not open on the whole input";
  EXPECT_EQ(W().trimStartEdit->text(), "0");
  EXPECT_EQ(W().trimEndEdit->text(), "0");
  ui.messages.clear();
  QTest::keyClick(W().outputFolderEdit, Qt::Key_Return);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kMessageCutRangeNotChosen});
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));

  // 設定 on the whole input: that range is chosen and converts every sector.
  answerTrimDialog("acceptButton", &shownEnd);
  Click(W().trimRangeButton);
  EXPECT_EQ(W().trimEndEdit->text(), QString::number(shownEnd));
  ui.messages.clear();
  Click(W().executeButton);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.Texts().back(), "正常終了しました.");
  EXPECT_EQ(fs::file_size(out + "VTS_01_1.VOB"), static_cast<uintmax_t>(made->totalSectors) * 2048u);
}

// The same refusal on the desktop's own message box; its English text.
TEST_F(MainDialogRunTest, TheCutRangeMessageOnTheDesktop) {
  QtUserInterface desktop;
  ProcessState run(desktop, state.paths);
  run.settings = state.settings;
  run.settings.trimEnabled = 1;
  MyDialog shown(run);
  shown.ShowSettings();
  shown.show();
  desktop.SetOwner(&shown);
  std::vector<std::string> seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    seen.push_back(ToUtf8(box->windowTitle()) + "|" + ToUtf8(box->text()));
    fs::create_directories(KESTREL_SCREENSHOT_DIR);
    box->grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR) + "/cut_range_not_chosen.png");
    QTest::keyClick(box, Qt::Key_Return);
  });
  watcher.start(50);
  shown.OnExecute();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::string("エラー|") + kMessageCutRangeNotChosen);
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO"));
  EXPECT_EQ(platform::TranslateText(kMessageCutRangeNotChosen, platform::Language::English),
            "No cut range has been chosen.\nChoose one with \"Range...\", or uncheck \"Cut a range\".");
}

}  // namespace
}  // namespace kestrel::gui

#include "main_dialog_test.moc"
