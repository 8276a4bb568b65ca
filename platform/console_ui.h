// The command-line front end's user interface: message boxes and questions
// on the terminal, the progress window as a one-line bar on standard error,
// and Ctrl-C as the way to close the progress window.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/language.h"
#include "platform/ui.h"

namespace kestrel::platform {

// A drawing context that draws nothing: the terminal has no canvas.
class NoDrawing : public DrawingContext {
 public:
  void FrameRect(const Rect&, Rgb) override {}
  void FillRect(const Rect&, Rgb, Rgb) override {}
};

// Length of the UTF-8 character that begins at text[at] (1 to 4), or 0 when
// no well-formed one begins there (a stray continuation byte, an overlong
// form, a surrogate, a character cut off by the end of the text).
size_t Utf8CharacterLength(std::string_view text, size_t at);
// Where no character begins: the bytes that one U+FFFD stands for (a stray
// byte, or the start of a character cut off: the usual practice of
// replacing each maximal ill-formed part); 0 where a character begins.
size_t Utf8InvalidLength(std::string_view text, size_t at);

// `text` as it may be shown on a terminal or in a log: control characters
// (C0, DEL and C1; line breaks too unless `keepLineBreaks`) and bytes that
// are no part of a UTF-8 character are written as \xNN, so that a file name
// can neither move the cursor nor change the terminal, nor forge a line.
std::string TerminalText(std::string_view text, bool keepLineBreaks = false);

using Clock = std::chrono::steady_clock;

struct ConsoleOptions {
  std::FILE* output = stderr;  // messages, prompts and the bar
  std::FILE* input = stdin;    // answers typed at the terminal
  bool forceProgress = false;  // draw the bar even when `output` is no terminal
  std::function<Clock::time_point()> clock;  // the steady clock when empty
  Language language = Language::Japanese;    // of the captions, messages and the bar
};

// The options of a terminal's own streams, with the messages in `language`.
inline ConsoleOptions ConsoleOptionsIn(Language language) {
  ConsoleOptions options;
  options.language = language;
  return options;
}

// What the bar line shows; `bytesPerSecond` and `secondsLeft` are negative
// while they cannot be told yet.
struct ProgressLine {
  std::string caption;
  double fraction = 0;
  double bytesPerSecond = -1;    // with a known amount of work
  double fractionPerSecond = -1; // without one
  double secondsLeft = -1;
  Language language = Language::Japanese;
};
std::string FormatProgressLine(const ProgressLine& line);
// The figures of the line without its caption and bar: "42.0%  12.3 MB/s
// 残り 0:01:02" (the rate and the time left once they can be told).
std::string FormatProgressFigures(const ProgressLine& line);

struct ConsoleState;

// The terminal form of the progress window.
class TerminalProgressWindow : public ProgressWindow {
 public:
  TerminalProgressWindow(std::shared_ptr<ConsoleState> state, std::string_view caption,
                         std::function<void()> onClosed);
  ~TerminalProgressWindow() override;
  TerminalProgressWindow(const TerminalProgressWindow&) = delete;
  TerminalProgressWindow& operator=(const TerminalProgressWindow&) = delete;

  void SetCaption(std::string_view caption) override;
  // A fixed client area, wide enough for a bar of fine steps.
  int32_t ClientWidth() const override { return 1000; }
  int32_t ClientHeight() const override { return 90; }
  DrawingContext& Drawing() override { return noDrawing_; }
  // The bar line shows the fraction, with a rate and the time left.
  void ShowFraction(double fraction, ProgressWork work) override;

  double Fraction() const { return fraction_; }
  const std::string& Caption() const { return caption_; }
  bool IsClosed() const { return closed_; }
  // Closes the window as the user would: ends the bar line and runs onClosed once.
  void Close();
  // Ends the bar line so that other text can follow (it is drawn again at the next update).
  void BreakLine();

 private:
  struct Baseline {
    ProgressWork work;
    Clock::time_point time;
    double fraction = 0;
  };
  void Draw(bool force);
  ProgressLine CurrentLine(Clock::time_point now) const;
  Clock::time_point Now() const;
  bool DrawsBar() const;

  std::shared_ptr<ConsoleState> state_;
  NoDrawing noDrawing_;
  std::function<void()> onClosed_;
  std::string caption_;
  double fraction_ = 0;
  std::optional<Baseline> baseline_;
  std::optional<Clock::time_point> lastDraw_;
  std::string lastLine_;
  bool lineOpen_ = false;  // a terminal bar line without its line break
  bool closed_ = false;
};

class ConsoleUserInterface : public UserInterface {
 public:
  // Answers a question before the terminal is asked (the command line's
  // options); no answer lets the terminal, or No, decide.
  using AnswerPolicy = std::function<std::optional<MessageAnswer>(QuestionId question)>;
  AnswerPolicy answerPolicy;
  // What to tell the user when a question got No only because nothing
  // answered it (no policy answer, no terminal): how it could be answered.
  std::function<std::string(QuestionId question)> unansweredNote;

  explicit ConsoleUserInterface(ConsoleOptions options = {});
  ~ConsoleUserInterface() override;

  // The amount of work behind the bars of `work` (every bar when empty), so
  // that the bar shows bytes per second.
  void SetWorkSize(uint64_t totalBytes, std::optional<ProgressWork> work = std::nullopt);

  MessageAnswer ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon,
                            MessageButtons buttons) override;
  MessageAnswer Ask(QuestionId question, std::string_view text) override;
  // Handles a Ctrl-C seen since the last call: the open progress window is closed.
  void DispatchWaitingMessages() override;
  bool StopRequested() override;
  void SetCursor(CursorShape) override {}
  std::unique_ptr<ProgressWindow> OpenProgressWindow(std::string_view caption,
                                                     std::function<void()> onClosed) override;

  // Makes Ctrl-C (SIGINT) and SIGTERM request the close of the progress
  // window instead of ending the program; a second one before the first was
  // handled ends it.
  static bool InstallInterruptHandler();
  static bool InterruptPending();
  // Lets those signals end the program at once again.
  static void RestoreDefaultInterrupt();
  static constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};

 private:
  MessageAnswer Prompt(std::optional<QuestionId> question);
  void Show(std::string_view caption, std::string_view text);
  std::shared_ptr<ConsoleState> state_;
};

}  // namespace kestrel::platform
