// The desktop user interface offscreen: message boxes answered with the
// keyboard, the override cursor, the progress window drawn with QPainter
// and closed by the user, where the progress and about windows go, and the
// version that the title and the about box show.
#include "gui/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/version.h"
#include "authoring/progress_bar.h"
#include "gui/about_dialog.h"
#include "gui/frame_window.h"
#include "gui/progress_dialog.h"
#include "gui/qt_text.h"
#include "testing/scripted_ui.h"

namespace kestrel::gui {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// Presses `key` on the next message box once it is up, and notes what it showed.
struct BoxWatcher {
  std::string seen;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  void PressOnNext(Qt::Key key) {
    QTimer::singleShot(0, [this, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = ToUtf8(box->windowTitle() + ": " + box->text());
      icon = box->icon();
      QTest::keyClick(box, key);
    });
  }
};

TEST(QtUserInterface, MessageBoxesAnswerEnterAndEscAsTheDefaultAndNo) {
  QtUserInterface ui;
  struct Case {
    MessageButtons buttons;
    Qt::Key key;
    MessageAnswer answer;
  };
  const Case cases[] = {{MessageButtons::YesNo, Qt::Key_Return, MessageAnswer::Yes},
                        {MessageButtons::YesNo, Qt::Key_Escape, MessageAnswer::No},
                        {MessageButtons::YesNo, Qt::Key_N, MessageAnswer::No},
                        {MessageButtons::Ok, Qt::Key_Return, MessageAnswer::Ok},
                        {MessageButtons::Ok, Qt::Key_Escape, MessageAnswer::Ok}};
  for (const Case& c : cases) {
    BoxWatcher watcher;
    watcher.PressOnNext(c.key);
    EXPECT_EQ(ui.ShowMessage("確認", "削除してよいですか？", MessageIcon::Question, c.buttons), c.answer);
    EXPECT_EQ(watcher.seen, "確認: 削除してよいですか？");
    EXPECT_EQ(watcher.icon, QMessageBox::Question);
  }
  // A question is asked as a Yes/No box; the deletion of old files answers
  // No to Enter, the others Yes.
  BoxWatcher watcher;
  watcher.PressOnNext(Qt::Key_Return);
  EXPECT_FALSE(platform::AskYesNo(ui, platform::QuestionId::DeleteOldOutput, "質問"));
  EXPECT_EQ(watcher.seen, "確認: 質問");
  watcher.PressOnNext(Qt::Key_Return);
  EXPECT_TRUE(platform::AskYesNo(ui, platform::QuestionId::ContinueWithoutChapters, "質問"));
  watcher.PressOnNext(Qt::Key_Return);
  ui.ShowMessage("情報", "変換処理を中止しました.", MessageIcon::Exclamation, MessageButtons::Ok);
  EXPECT_EQ(watcher.icon, QMessageBox::Warning);
}

TEST(QtUserInterface, HourglassWhileConvertingArrowForMessages) {
  QtUserInterface ui;
  ui.SetCursor(platform::CursorShape::Hourglass);
  ui.SetCursor(platform::CursorShape::Hourglass);  // set once, restored once
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  BoxWatcher watcher;
  const QCursor* during = nullptr;
  QTimer::singleShot(0, [&] { during = QGuiApplication::overrideCursor(); });
  watcher.PressOnNext(Qt::Key_Return);
  ui.ShowMessage("エラー", "x", MessageIcon::Exclamation, MessageButtons::Ok);
  EXPECT_EQ(during, nullptr) << "a message is read with the arrow";
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ui.SetCursor(platform::CursorShape::Arrow);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtUserInterface, TheProgressWindowShowsTheBarAndClosingItAsksToStop) {
  QWidget owner;
  owner.setGeometry(100, 100, 650, 540);
  owner.show();
  QtUserInterface ui;
  ui.SetOwner(&owner);
  int closed = 0;
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [&] { ++closed; });
  auto* dialog = static_cast<QtProgressWindow*>(window.get())->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(window->ClientWidth(), 400);
  EXPECT_EQ(window->ClientHeight(), 90);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("DVD-Video Volume作成中"));
  // Wide enough for the whole caption beside a title bar's buttons.
  const int captionWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(dialog->windowTitle());
  EXPECT_GT(window->ClientWidth(), captionWidth + 120) << "the caption is cut";

  const int32_t w = window->ClientWidth(), h = window->ClientHeight();
  const platform::Rect bar{w / 16, h / 3, w - w / 16, h - h / 3};
  DrawProgressBar(window->Drawing(), bar, 0.4, kBuilderBarColour);
  window->SetCaption("VOBUﾎﾟｲﾝﾀ更新中");
  ui.DispatchWaitingMessages();
  const QImage shown = dialog->grab().toImage();
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  shown.save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/progress_window_offscreen.png"));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("VOBUﾎﾟｲﾝﾀ更新中"));
  EXPECT_EQ(shown.pixelColor(bar.left, bar.top), QColor(0, 0, 0));           // the frame
  EXPECT_EQ(shown.pixelColor(bar.left + 20, h / 2), QColor(0, 0, 255));      // done
  EXPECT_EQ(shown.pixelColor(bar.right - 20, h / 2), QColor(255, 255, 255)); // the rest
  EXPECT_EQ(shown.pixelColor(2, 2), QColor(192, 192, 192));                  // the window
  // Esc closes it as the user would: the stop is asked for once.
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(dialog->isVisible());
  DrawProgressBar(window->Drawing(), bar, 0.5, kBuilderBarColour);  // drawing on stays harmless
  window.reset();
  EXPECT_EQ(closed, 1);
  // Destroyed without the user: the stop is asked for as well (no effect after a run).
  auto again = ui.OpenProgressWindow("x", [&] { ++closed; });
  again.reset();
  EXPECT_EQ(closed, 2);
}

// Under the bar, the figures the terminal bar shows: the percentage, the
// rate of the converted sectors and the time left; the pointer pass has no
// size in bytes and shows its share a second.
TEST(QtUserInterface, TheProgressWindowShowsPercentageRateAndTimeLeft) {
  using Clock = QtProgressWindow::Clock;
  Clock::time_point now{};
  QtProgressWindow window(nullptr, "DVD-Video Volume作成中", [] {}, [] { return uint64_t{100'000'000}; },
                          [&now] { return now; });
  window.ShowFraction(0.1, platform::ProgressWork::ConvertSectors);
  EXPECT_EQ(window.Dialog()->Figures(), "10.0%");
  now += std::chrono::seconds(2);
  window.ShowFraction(0.3, platform::ProgressWork::ConvertSectors);
  EXPECT_EQ(window.Dialog()->Figures(), QStringLiteral("30.0%  10.0 MB/s  残り 0:00:07"));
  now += std::chrono::seconds(1);
  window.ShowFraction(0.0, platform::ProgressWork::UpdatePointers);
  now += std::chrono::seconds(2);
  window.ShowFraction(0.5, platform::ProgressWork::UpdatePointers);
  EXPECT_EQ(window.Dialog()->Figures(), QStringLiteral("50.0%  25.00 %/s  残り 0:00:02"));
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  DrawProgressBar(window.Drawing(), {25, 30, 375, 60}, 0.5, kBuilderBarColour);
  window.Dialog()->grab().save(QString::fromUtf8(KESTREL_SCREENSHOT_DIR "/progress_window_figures.png"));
}

TEST(WindowPlacement, TheFrameIsCentredOnTheScreen) {
  // A 650 x 540 client in 4-pixel borders on a 1024 x 768 screen.
  EXPECT_EQ(FramePosition(QRect(0, 0, 1024, 768), QSize(658, 567)), QPoint(183, 100));
}

TEST(WindowPlacement, ProgressCentresOnItsOwnerAndAboutStaysOnScreen) {
  EXPECT_EQ(CentredOn(QRect(100, 50, 658, 590), QSize(246, 85)), QPoint(100 + 206, 50 + 252));
  EXPECT_EQ(CentredOn(QRect(0, 0, 100, 100), QSize(241, 61)), QPoint(-70, 19));  // not clamped
  const QRect screen(0, 0, 1024, 768);
  // Centred across, a third down below caption and menu.
  EXPECT_EQ(AboutPosition(QRect(183, 100, 658, 590), QSize(400, 150), screen, 20, 24),
            QPoint(183 + 129, 100 + 20 + 146 + 24));
  // Near the lower right corner it is pulled back inside the screen.
  EXPECT_EQ(AboutPosition(QRect(900, 700, 658, 590), QSize(400, 150), screen, 20, 24), QPoint(624, 618));
  // An owner smaller than the box: no negative offsets.
  EXPECT_EQ(AboutPosition(QRect(10, 10, 100, 50), QSize(400, 150), screen, 0, 0), QPoint(10, 10));
}

// The frame's title keeps its text, and its number is the program's version:
// a new version whose first two parts differ from the title's fails here.
TEST(ProgramVersion, TheTitleAndTheAboutBoxShowTheProgramsVersion) {
  const QString version = ToQString(kProgramVersion);
  EXPECT_EQ(FrameTitle(), QStringLiteral("KESTREL Ver 1.72  (Fenwick)"));
  const QStringList parts = version.split('.');
  ASSERT_EQ(parts.size(), 3) << kProgramVersion;
  EXPECT_EQ(FrameTitle(), QStringLiteral("KESTREL Ver %1.%2  (Fenwick)").arg(parts[0], parts[1]));

  testing::ScriptedUserInterface ui;
  ProcessState state(ui, ProgramPaths{});
  MyFrameWindow frame(new MyDialog(state));
  EXPECT_EQ(frame.windowTitle(), FrameTitle());
  AboutDialog about(&frame);
  EXPECT_EQ(about.ui.versionLabel->text(),
            FrameTitle() + QStringLiteral("\nバージョン ") + version + QStringLiteral("\nDVD-VR → DVD-Video 変換"));
}

}  // namespace
}  // namespace kestrel::gui
