#include "platform/console_ui.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "authoring/progress_bar.h"

namespace kestrel::platform {
namespace {

// Standard error and input as memory streams (neither is a terminal).
struct Console {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* output = open_memstream(&text, &length);
  std::FILE* input;
  Clock::time_point now{};

  explicit Console(const char* typed = "y\n") : input(fmemopen(const_cast<char*>(typed), std::strlen(typed), "r")) {}
  ~Console() {
    std::fclose(output);
    std::fclose(input);
    std::free(text);
  }
  ConsoleOptions Options(bool forceProgress = false) {
    ConsoleOptions o;
    o.output = output;
    o.input = input;
    o.forceProgress = forceProgress;
    o.clock = [this] { return now; };
    return o;
  }
  std::string Text() {
    std::fflush(output);
    return std::string(text, length);
  }
  void Advance(double seconds) {
    now += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
};

// The bar rectangle the conversion driver derives from the client area.
Rect BarOf(const ProgressWindow& w) {
  const int32_t W = w.ClientWidth(), H = w.ClientHeight();
  return {W / 16, H / 3, W - W / 16, H - H / 3};
}

TEST(ConsoleUserInterface, MessagesAndQuestions) {
  Console console;
  ConsoleUserInterface ui(console.Options());
  EXPECT_EQ(ui.ShowMessage(kCaptionError, "入力ファイルが\nありません.", MessageIcon::Exclamation,
                           MessageButtons::Ok),
            MessageAnswer::Ok);
  EXPECT_EQ(console.Text(), "エラー: 入力ファイルが\nありません.\n");

  // No policy, input no terminal: No, whatever could be read from it.
  EXPECT_FALSE(AskYesNo(ui, QuestionId::DeleteOldOutput, "削除しますか?"));

  std::vector<QuestionId> asked;
  std::optional<MessageAnswer> next = MessageAnswer::Yes;
  ui.answerPolicy = [&](QuestionId question) {
    asked.push_back(question);
    return next;
  };
  EXPECT_TRUE(AskYesNo(ui, QuestionId::DeleteOldOutput, "上書きしますか?"));
  next = MessageAnswer::No;
  EXPECT_FALSE(AskYesNo(ui, QuestionId::ContinueWithoutChapters, "続けますか?"));
  // The policy has no say: the non-terminal input gives No, and the note
  // says how the question could have been answered.
  next = std::nullopt;
  ui.unansweredNote = [](QuestionId question) {
    return question == QuestionId::AcceptDamagedPack ? std::string("--accept-damaged answers Yes") : "";
  };
  EXPECT_FALSE(AskYesNo(ui, QuestionId::AcceptDamagedPack, "本当に?"));
  EXPECT_EQ(asked, (std::vector<QuestionId>{QuestionId::DeleteOldOutput, QuestionId::ContinueWithoutChapters,
                                            QuestionId::AcceptDamagedPack}));
  EXPECT_NE(console.Text().find("確認: 上書きしますか?\n[y/N] y\n"), std::string::npos);
  EXPECT_NE(console.Text().find("確認: 続けますか?\n[y/N] n\n確認"), std::string::npos) << "a policy's No has no note";
  EXPECT_NE(console.Text().find("確認: 本当に?\n[y/N] n\n--accept-damaged answers Yes\n"), std::string::npos);
}

TEST(ProgressBarReader, ReadsTheFractionFromTheBarDrawing) {
  ProgressBarReader reader;
  std::vector<std::pair<double, Rgb>> seen;
  reader.onBar = [&](double f, Rgb c) { seen.emplace_back(f, c); };
  const Rect bar{10, 20, 10 + 2 + 400, 40};  // 400 pixels inside the frame
  for (double f : {0.0, 0.1234, 0.5, 0.999, 1.0}) DrawProgressBar(reader, bar, f, kBuilderBarColour);
  DrawProgressBar(reader, bar, 0.25, kPointerBarColour);
  reader.FillRect({10, 20, 100, 40}, {}, {});  // something else, without a frame first
  ASSERT_EQ(seen.size(), 6u);
  const double expected[] = {0.0, 0.1234, 0.5, 0.999, 1.0, 0.25};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(seen[i].first, expected[i], 0.5 / 400 + 1e-12);
  }
  EXPECT_EQ(seen[0].second, kBuilderBarColour);
  EXPECT_EQ(seen[5].second, kPointerBarColour);
}

TEST(TerminalProgressWindow, DrawsTheBarWithRateAndTimeLeft) {
  Console console;
  ConsoleUserInterface ui(console.Options(/*forceProgress=*/true));
  ui.SetWorkSize(200'000'000, kBuilderBarColour);
  int closed = 0;
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [&] { ++closed; });
  auto* terminal = dynamic_cast<TerminalProgressWindow*>(window.get());
  ASSERT_NE(terminal, nullptr);
  const Rect bar = BarOf(*window);

  DrawProgressBar(window->Drawing(), bar, 0.0, kBuilderBarColour);
  console.Advance(10);
  DrawProgressBar(window->Drawing(), bar, 0.5, kBuilderBarColour);
  EXPECT_NEAR(terminal->Fraction(), 0.5, 0.002);
  std::string text = console.Text();
  // 100 MB in 10 s; the other half takes as long again.
  EXPECT_NE(text.find("DVD-Video Volume作成中 [###############---------------]  50.0%  10.0 MB/s  残り 0:00:10\n"),
            std::string::npos)
      << text;

  // Drawn again within a tenth of a second: held back, shown when the window goes.
  DrawProgressBar(window->Drawing(), bar, 0.6, kBuilderBarColour);
  EXPECT_EQ(console.Text().find("60.0%"), std::string::npos);

  // The pointer pass has no byte count: its rate is in percent.
  console.Advance(1);
  window->SetCaption("VOBUﾎﾟｲﾝﾀ更新中");
  DrawProgressBar(window->Drawing(), bar, 0.0, kPointerBarColour);
  console.Advance(10);
  DrawProgressBar(window->Drawing(), bar, 0.5, kPointerBarColour);
  EXPECT_NE(console.Text().find("VOBUﾎﾟｲﾝﾀ更新中 [###############---------------]  50.0%  5.00 %/s  残り 0:00:10"),
            std::string::npos)
      << console.Text();

  EXPECT_EQ(closed, 0);
  console.Advance(0.01);
  DrawProgressBar(window->Drawing(), bar, 0.2, kPointerBarColour);
  window.reset();
  EXPECT_EQ(closed, 1);  // the clean-up runs once, when the window goes
  text = console.Text();
  EXPECT_NE(text.rfind(" 20.0%"), std::string::npos) << text;
}

TEST(TerminalProgressWindow, QuietWhenStandardErrorIsNoTerminal) {
  Console console;
  ConsoleUserInterface ui(console.Options());
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [] {});
  DrawProgressBar(window->Drawing(), BarOf(*window), 0.5, kBuilderBarColour);
  window.reset();
  EXPECT_EQ(console.Text(), "DVD-Video Volume作成中\n");  // the caption, no bar
}

TEST(ConsoleUserInterface, InterruptClosesTheProgressWindow) {
  Console console;
  ConsoleUserInterface ui(console.Options());
  ASSERT_TRUE(ConsoleUserInterface::InstallInterruptHandler());
  int closed = 0;
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [&] { ++closed; });
  ui.DispatchWaitingMessages();
  EXPECT_EQ(closed, 0);

  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(ConsoleUserInterface::InterruptPending());
  ui.DispatchWaitingMessages();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(ConsoleUserInterface::InterruptPending());
  EXPECT_TRUE(dynamic_cast<TerminalProgressWindow&>(*window).IsClosed());
  // Drawing into a closed window is harmless; destroying it runs nothing again.
  DrawProgressBar(window->Drawing(), BarOf(*window), 0.5, kBuilderBarColour);
  window.reset();
  ui.DispatchWaitingMessages();
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace kestrel::platform
