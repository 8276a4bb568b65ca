#include "platform/console_ui.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>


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

TEST(TerminalProgressWindow, DrawsTheBarWithRateAndTimeLeft) {
  Console console;
  ConsoleUserInterface ui(console.Options(/*forceProgress=*/true));
  ui.SetWorkSize(200'000'000, ProgressWork::ConvertSectors);
  int closed = 0;
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [&] { ++closed; });
  auto* terminal = dynamic_cast<TerminalProgressWindow*>(window.get());
  ASSERT_NE(terminal, nullptr);

  window->ShowFraction(0.0, ProgressWork::ConvertSectors);
  console.Advance(10);
  window->ShowFraction(0.5, ProgressWork::ConvertSectors);
  EXPECT_NEAR(terminal->Fraction(), 0.5, 0.002);
  std::string text = console.Text();
  // 100 MB in 10 s; the other half takes as long again.
  EXPECT_NE(text.find("DVD-Video Volume作成中 [###############---------------]  50.0%  10.0 MB/s  残り 0:00:10\n"),
            std::string::npos)
      << text;

  // Drawn again within a tenth of a second: held back, shown when the window goes.
  window->ShowFraction(0.6, ProgressWork::ConvertSectors);
  EXPECT_EQ(console.Text().find("60.0%"), std::string::npos);

  // The pointer pass has no byte count: its rate is in percent.
  console.Advance(1);
  window->SetCaption("VOBUﾎﾟｲﾝﾀ更新中");
  window->ShowFraction(0.0, ProgressWork::UpdatePointers);
  console.Advance(10);
  window->ShowFraction(0.5, ProgressWork::UpdatePointers);
  EXPECT_NE(console.Text().find("VOBUﾎﾟｲﾝﾀ更新中 [###############---------------]  50.0%  5.00 %/s  残り 0:00:10"),
            std::string::npos)
      << console.Text();

  EXPECT_EQ(closed, 0);
  console.Advance(0.01);
  window->ShowFraction(0.2, ProgressWork::UpdatePointers);
  window.reset();
  EXPECT_EQ(closed, 1);  // the clean-up runs once, when the window goes
  text = console.Text();
  EXPECT_NE(text.rfind(" 20.0%"), std::string::npos) << text;
}

TEST(TerminalProgressWindow, QuietWhenStandardErrorIsNoTerminal) {
  Console console;
  ConsoleUserInterface ui(console.Options());
  auto window = ui.OpenProgressWindow("DVD-Video Volume作成中", [] {});
  window->ShowFraction(0.5, ProgressWork::ConvertSectors);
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
  window->ShowFraction(0.5, ProgressWork::ConvertSectors);
  window.reset();
  ui.DispatchWaitingMessages();
  EXPECT_EQ(closed, 1);
}

// What a name looks like on the terminal: printable UTF-8 as it is, every
// control character and every byte of no UTF-8 character as \xNN.
TEST(TerminalText, EscapesControlsAndBytesThatAreNoCharacter) {
  struct Case {
    const char* purpose;
    std::string text;
    bool keepLineBreaks;
    std::string shown;
  };
  const Case cases[] = {
      {"plain and Japanese names stay", "録画 VR_MOVIE.VRO", false, "録画 VR_MOVIE.VRO"},
      {"a colour sequence", "a\x1b[31mb", false, "a\\x1B[31mb"},
      {"a title sequence ended by BEL", "\x1b]0;x\x07", false, "\\x1B]0;x\\x07"},
      {"DEL and a C1 CSI (U+009B)", "\x7f\xc2\x9b", false, "\\x7F\\xC2\\x9B"},
      {"U+00A0 is no control", "\xc2\xa0", false, "\xc2\xa0"},
      {"a raw CSI byte, an overlong slash, a surrogate", "\x9b\xc0\xaf\xed\xa0\x80", false,
       "\\x9B\\xC0\\xAF\\xED\\xA0\\x80"},
      {"a character cut off at the end", "ab\xe9\x8c", false, "ab\\xE9\\x8C"},
      {"a line break in a name", "a\nb", false, "a\\x0Ab"},
      {"line breaks of a message stay", "a\nb\tc", true, "a\nb\\x09c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    EXPECT_EQ(TerminalText(c.text, c.keepLineBreaks), c.shown);
  }
}

}  // namespace
}  // namespace kestrel::platform
