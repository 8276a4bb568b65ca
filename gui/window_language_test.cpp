// Every window in English, offscreen: no text left in Japanese, every text
// shown whole inside its control and its window, and a screenshot of each
// (build/screenshots/english_*.png, with japanese_*.png beside them); the
// language as the command line and the environment choose it.
#include "gui/window_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "gui/about_dialog.h"
#include "gui/frame_window.h"
#include "gui/logo_dialog.h"
#include "gui/main_dialog.h"
#include "gui/path_select_dialogs.h"
#include "gui/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/qt_user_interface.h"
#include "gui/trim_dialog.h"
#include "gui/viewer_dialog.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

using platform::Language;

// The three ranges take in kana with the ideographic punctuation, the kanji, and the full-width
// and half-width forms, so a leftover full-width bracket such as （ fails the check just as a kanji
// does.
const QRegularExpression kJapanese(QStringLiteral("[\\x{3000}-\\x{30FF}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));

// The text is read as a dynamic property, so one function serves labels, buttons and other
// controls; a widget without a "text" property gives an empty string.
std::string Name(QWidget& w) { return ToUtf8(w.objectName()) + " \"" + ToUtf8(w.property("text").toString()) + "\""; }

// Every text the window shows, with the name of what shows it.
std::map<std::string, QString> ShownTexts(QWidget& window) {
  std::map<std::string, QString> texts{{"window title", window.windowTitle()}};
  // The search is recursive and does not ask whether a child is visible, so texts that are hidden
  // at the time of the look are checked too.
  for (QWidget* w : window.findChildren<QWidget*>()) {
    const std::string name = ToUtf8(w->objectName());
    if (auto* label = qobject_cast<QLabel*>(w)) texts[name] = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts[name] = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) texts[name] = group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Every entry gets its own indexed key, since a combo box's closed state shows only the
      // current one.
      for (int i = 0; i < combo->count(); ++i) texts[name + "[" + std::to_string(i) + "]"] = combo->itemText(i);
    }
  }
  for (QAction* action : window.findChildren<QAction*>()) texts["action " + ToUtf8(action->text())] = action->text();
  return texts;
}

void ExpectEnglishAndWhole(QWidget& window, const std::string& shot) {
  SCOPED_TRACE(shot);
  for (const auto& [name, text] : ShownTexts(window)) {
    EXPECT_FALSE(kJapanese.match(text).hasMatch()) << name << " still reads \"" << ToUtf8(text) << "\"";
  }
  for (QWidget* w : window.findChildren<QWidget*>()) {
    QWidget* parent = w->parentWidget();
    // Only controls placed by hand are measured. Where the parent has a layout, the layout sets
    // the sizes, and a hidden control cuts nothing off.
    if (!w->isVisible() || parent == nullptr || parent->layout() != nullptr) continue;
    const int needed = TextWidthNeeded(*w);
    // Zero from TextWidthNeeded means there is nothing to measure for this widget.
    if (needed == 0) continue;
    EXPECT_LE(needed, w->width()) << Name(*w) << " is cut off";
    EXPECT_LE(w->geometry().right(), parent->width()) << Name(*w) << " reaches beyond its window";
    // Nor does a text run under the control beside it.
    const QRect text(w->pos(), QSize(needed, w->height()));
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (sibling == w || !sibling->isVisible() || sibling->isWindow()) continue;
      // A control lying wholly within another, as one does inside a group box that is its sibling,
      // overlaps it on purpose.
      if (sibling->geometry().contains(w->geometry()) || w->geometry().contains(sibling->geometry())) continue;
      // Only an overlap caused by the text itself counts. A control at x 10 with width 50 ends at
      // 59; if its text needs 70 it reaches 79 and hits a sibling starting at 65. Controls whose
      // own rectangles already meet are left alone.
      EXPECT_FALSE(text.intersects(sibling->geometry()) && !w->geometry().intersects(sibling->geometry()))
          << Name(*w) << " runs under " << Name(*sibling);
    }
  }
}

void Save(QWidget& window, const std::string& name) {
  // The macro has to be a string literal, because the next line joins "/" to it at compile time.
  // Creating a directory that already exists is no error.
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  window.grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/") + ToQString(name) + ".png");
}

// Fixture run once per language. Members are initialised in the order they are declared, so
// `folder` and `ui` must stay ahead of `state`, which is built from them.
struct WindowsIn : ::testing::TestWithParam<Language> {
  testing::TempFolder folder;
  testing::ScriptedUserInterface ui;
  ProcessState state{ui, ProgramPaths{folder.path(), folder.File("kestrel.DAT"), folder.path()}};

  void SetUp() override {
    // A failed ASSERT here skips the test body, but TearDown still runs and puts the language
    // back.
    ASSERT_TRUE(UseLanguage(*qApp, GetParam()));
    ASSERT_EQ(WindowLanguage(), GetParam());
    SetPath(state.settings.inputPath, KESTREL_SAMPLES_DIR "/VR_MOVIE.VRO");
  }
  // The language belongs to the whole application, so leaving it set would change what later tests
  // in the same process read.
  void TearDown() override { UseJapaneseAgain(*qApp); }
  bool English() const { return GetParam() == Language::English; }

  // Shows `window`, checks it in English and keeps its screenshot.
  void Look(QWidget& window, const std::string& name) {
    window.show();
    // Showing only queues some of the work; the pending events have to run before sizes are
    // measured and the picture is grabbed.
    QApplication::processEvents();
    Save(window, (English() ? "english_" : "japanese_") + name);
    if (English()) ExpectEnglishAndWhole(window, name);
  }
  // The same for the modal box that `open` shows, closed after the look.
  void LookAtModal(const std::function<void()>& open, const std::string& name) {
    bool seen = false;
    // `open` blocks in the box's own event loop, so the look is queued first and fires inside that
    // loop. The lambda refers to locals of this function, so `open` must run an event loop before
    // it returns.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      // In a lambda ASSERT_NE leaves only the lambda; `seen` then stays false and the check after
      // open() reports the missing box.
      ASSERT_NE(box, nullptr);
      Look(*box, name);
      seen = true;
      // Closing the box ends its modal loop and lets open() return.
      box->close();
    });
    open();
    EXPECT_TRUE(seen) << name;
  }
};

TEST_P(WindowsIn, EveryWindowShowsItsTextsWhole) {
  auto* main = new MyDialog(state);
  MyFrameWindow frame(main);
  main->ShowSettings();
  Look(frame, "main_window");

  // The dialogs are given a pointer to `frame` and are declared after it: locals are destroyed in
  // reverse order, so the frame outlives them.
  TrimDialog trim(state, &frame);
  Look(trim, "trim_dialog");
  ViewerDialog viewer(state, "/usr/bin/xdg-open", &frame);
  Look(viewer, "viewer_dialog");
  VroSelectDialog input(&frame, folder.path());
  input.setWindowTitle(KestrelTr("VROファイル（*.VRO）選択"));
  Look(input, "input_browser");
  ViewerSelectDialog players(&frame, folder.path());
  players.setWindowTitle(KestrelTr("VRO再生プログラム選択"));
  Look(players, "player_browser");
  DstPathSelectDialog output(&frame, folder.path());
  output.setWindowTitle(KestrelTr("出力先フォルダ選択"));
  Look(output, "output_browser");
  AboutDialog about(&frame);
  Look(about, "about_dialog");
  LogoDialog logo(&frame, KESTREL_GUI_SOURCE_DIR "/resources/LOGO.BMP");
  Look(logo, "logo_dialog");
  {
    QtProgressWindow progress(&frame, "DVD-Video Volume作成中", [] {});
    progress.ShowFraction(0.4, platform::ProgressWork::ConvertSectors);
    QWidget* window = QApplication::topLevelWidgets().last();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The progress window is reached only through the application's top-level widgets. The last
      // ProgressDialog found is taken, and without one the last top-level widget stands in.
      if (qobject_cast<ProgressDialog*>(w)) window = w;
    }
    Look(*window, "progress_window");
  }
  QtUserInterface messages;
  messages.SetOwner(&frame);
  LookAtModal([&] { platform::AskYesNo(messages, platform::QuestionId::DeleteOldOutput,
                                       "出力先フォルダ /home/user/VIDEO_TS/ に『*.VOB,*.IFO,*.BUP』が既に存在します"
                                       "（12個）.\nこれらをすべて削除してよいですか？"); },
              "question_box");
  LookAtModal([&] { messages.ShowMessage(platform::kCaptionInformation, "正常終了しました（NG PACK数=3）.",
                                         platform::MessageIcon::Information, platform::MessageButtons::Ok); },
              "information_box");
}

// The generator's result becomes the end of the test name, which must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Languages, WindowsIn, ::testing::Values(Language::Japanese, Language::English),
                         [](const auto& info) { return info.param == Language::English ? "English" : "Japanese"; });

// A Japanese box stays as written; an English one is worded from the
// catalogue, the fields' values kept.
TEST(WindowLanguage, MessagesAreTranslatedWhereTheyAreShown) {
  ASSERT_TRUE(UseLanguage(*qApp, Language::English));
  QString caption, text;
  // Queued before the call because ShowMessageBox blocks until the box closes; the texts are
  // copied out while the box still exists.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    box->close();
  });
  ShowMessageBox(nullptr, "エラー", "/tmp/録画.VRO が開けません.\nまたは、切り出し範囲が妥当ではありません.",
                 platform::MessageIcon::Exclamation, platform::MessageButtons::Ok);
  // Japanese is restored before the comparisons, since the last two depend on it: KestrelTr must
  // then hand its argument back unchanged.
  UseJapaneseAgain(*qApp);
  EXPECT_EQ(caption, QStringLiteral("Error"));
  // The file name keeps its Japanese characters, so the whole sentence is compared instead of
  // searching for leftover Japanese.
  EXPECT_EQ(text, QStringLiteral("/tmp/録画.VRO cannot be opened.\nOr the cut range is not valid."));
  EXPECT_EQ(WindowLanguage(), Language::Japanese);
  EXPECT_EQ(KestrelTr("実行(&G)"), QStringLiteral("実行(&G)"));
}

}  // namespace
}  // namespace kestrel::gui
