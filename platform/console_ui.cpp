#include "platform/console_ui.h"

#include "platform/catalogue.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kestrel::platform {

struct ConsoleState {
  ConsoleOptions options;
  // Whether the output is a terminal, asked once: the bar is drawn many
  // times a second, and the answer does not change during a run.
  bool outputIsTerminal = false;
  TerminalProgressWindow* openWindow = nullptr;
  uint64_t workBytes = 0;
  std::optional<ProgressWork> workKind;
};

namespace {

// How far the bytes at text[at] go as a UTF-8 character: the bytes that fit
// one (all of it, or the start of one cut off), and whether it is whole.
struct Utf8Prefix {
  size_t bytes = 0;
  bool whole = false;
};

Utf8Prefix ReadUtf8Prefix(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return {1, true};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, false};
  }
  size_t fit = 1;
  while (fit < length && at + fit < text.size()) {
    const unsigned char c = byte(fit);
    const bool fits = fit == 1 ? c >= low && c <= high : (c & 0xC0) == 0x80;
    if (!fits) break;
    ++fit;
  }
  return {fit, fit == length};
}

}  // namespace

size_t Utf8CharacterLength(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const Utf8Prefix prefix = ReadUtf8Prefix(text, at);
  return prefix.whole ? prefix.bytes : 0;
}

size_t Utf8InvalidLength(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const Utf8Prefix prefix = ReadUtf8Prefix(text, at);
  return prefix.whole ? 0 : prefix.bytes;
}

std::string TerminalText(std::string_view text, bool keepLineBreaks) {
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&shown](unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kHex[c >> 4];
    shown += kHex[c & 0x0F];
  };
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8CharacterLength(text, at);
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    const bool control = length == 1 ? (c < 0x20 || c == 0x7F) && !(keepLineBreaks && c == '\n')
                                     : length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length == 0 || control) {
      for (size_t i = 0; i < std::max<size_t>(length, 1); ++i) escape(static_cast<unsigned char>(text[at + i]));
      at += std::max<size_t>(length, 1);
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

namespace {

// Set by the SIGINT and SIGTERM handler, read and cleared on the
// user-interface thread. A signal handler can reach nothing but such a flag.
volatile sig_atomic_t interruptPending = 0;

extern "C" void OnInterrupt(int signalNumber) {
  if (interruptPending) {
    // The first request is still waiting: the user (or the system) insists.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  interruptPending = 1;
}

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = ::fileno(stream);
  return fd >= 0 && ::isatty(fd) == 1;
}

void Write(std::FILE* out, std::string_view text) {
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

std::string FormatDuration(double seconds) {
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool IsYes(std::string_view answer) {
  answer = Trim(answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Rates need a little history before they mean anything.
constexpr double kMinimumRateSeconds = 0.5;
constexpr int kBarCells = 30;

}  // namespace

std::string FormatProgressLine(const ProgressLine& line) {
  const double fraction = std::clamp(line.fraction, 0.0, 1.0);
  // A window without a caption (a plan's) shows the bar alone.
  std::string text = line.caption;
  if (!text.empty()) text += ' ';
  text += '[';
  const int filled = static_cast<int>(fraction * kBarCells + 1e-9);
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(kBarCells - filled), '-');
  text += "] ";
  return text + FormatProgressFigures(line);
}

std::string FormatProgressFigures(const ProgressLine& line) {
  char figures[96];
  std::snprintf(figures, sizeof figures, "%5.1f%%", std::clamp(line.fraction, 0.0, 1.0) * 100);
  std::string text = figures;
  if (line.bytesPerSecond >= 0) {
    std::snprintf(figures, sizeof figures, "  %.1f MB/s", line.bytesPerSecond / 1e6);
    text += figures;
  } else if (line.fractionPerSecond >= 0) {
    std::snprintf(figures, sizeof figures, "  %.2f %%/s", line.fractionPerSecond * 100);
    text += figures;
  }
  if (line.secondsLeft >= 0) text += "  " + TranslateText("残り " + FormatDuration(line.secondsLeft), line.language);
  return text;
}

TerminalProgressWindow::TerminalProgressWindow(std::shared_ptr<ConsoleState> state,
                                               std::string_view caption,
                                               std::function<void()> onClosed)
    : state_(std::move(state)), onClosed_(std::move(onClosed)) {
  SetCaption(caption);
}

TerminalProgressWindow::~TerminalProgressWindow() {
  Close();
  if (state_->openWindow == this) state_->openWindow = nullptr;
}

bool TerminalProgressWindow::DrawsBar() const {
  return state_->options.forceProgress || state_->outputIsTerminal;
}

Clock::time_point TerminalProgressWindow::Now() const {
  return state_->options.clock ? state_->options.clock() : Clock::now();
}

void TerminalProgressWindow::SetCaption(std::string_view caption) {
  const std::string shown = TranslateText(caption, state_->options.language);
  if (closed_ || shown == caption_) return;
  caption_ = shown;
  if (DrawsBar()) {
    // A new caption is new work: its bar starts empty and its rate anew.
    fraction_ = 0;
    baseline_.reset();
    Draw(true);
  } else {
    Write(state_->options.output, caption_ + "\n");
  }
}

void TerminalProgressWindow::ShowFraction(double fraction, ProgressWork work) {
  if (closed_) return;
  const Clock::time_point now = Now();
  // A bar of another work, or one that starts again, is another piece of
  // work: its rate is measured from here.
  if (!baseline_ || baseline_->work != work || fraction < fraction_) {
    baseline_ = Baseline{work, now, fraction};
  }
  fraction_ = fraction;
  Draw(false);
}

ProgressLine TerminalProgressWindow::CurrentLine(Clock::time_point now) const {
  ProgressLine line;
  line.caption = caption_;
  line.language = state_->options.language;
  line.fraction = fraction_;
  if (!baseline_) return line;
  const double seconds = std::chrono::duration<double>(now - baseline_->time).count();
  const double progressed = fraction_ - baseline_->fraction;
  if (seconds < kMinimumRateSeconds || progressed <= 0) return line;
  const double rate = progressed / seconds;
  const bool sized = state_->workBytes > 0 &&
                     (!state_->workKind || *state_->workKind == baseline_->work);
  if (sized) {
    line.bytesPerSecond = rate * static_cast<double>(state_->workBytes);
  } else {
    line.fractionPerSecond = rate;
  }
  line.secondsLeft = (1.0 - fraction_) / rate;
  return line;
}

void TerminalProgressWindow::Draw(bool force) {
  if (!DrawsBar()) return;
  const Clock::time_point now = Now();
  if (!force && lastDraw_ && now - *lastDraw_ < kRedrawInterval) return;
  const std::string line = FormatProgressLine(CurrentLine(now));
  lastDraw_ = now;
  if (state_->outputIsTerminal) {
    Write(state_->options.output, "\r" + line + "\x1b[K");
    lineOpen_ = true;
  } else if (line != lastLine_) {
    Write(state_->options.output, line + "\n");
  }
  lastLine_ = line;
}

void TerminalProgressWindow::BreakLine() {
  if (!lineOpen_) return;
  Write(state_->options.output, "\n");
  lineOpen_ = false;
  lastDraw_.reset();  // drawn again at the next update
}

void TerminalProgressWindow::Close() {
  if (closed_) return;
  Draw(true);  // the last state, which the rate limit may have held back
  BreakLine();
  closed_ = true;
  if (state_->openWindow == this) state_->openWindow = nullptr;
  if (onClosed_) {
    auto closed = std::move(onClosed_);
    onClosed_ = nullptr;
    closed();
  }
}

ConsoleUserInterface::ConsoleUserInterface(ConsoleOptions options)
    : state_(std::make_shared<ConsoleState>()) {
  state_->options = std::move(options);
  state_->outputIsTerminal = IsTerminal(state_->options.output);
}

ConsoleUserInterface::~ConsoleUserInterface() = default;

void ConsoleUserInterface::SetWorkSize(uint64_t totalBytes, std::optional<ProgressWork> work) {
  state_->workBytes = totalBytes;
  state_->workKind = work;
}

void ConsoleUserInterface::Show(std::string_view caption, std::string_view text) {
  if (state_->openWindow) state_->openWindow->BreakLine();
  // The texts name files (the input, a file that cannot be deleted): their
  // control characters are shown, never sent to the terminal. In English
  // they are put into English first, the names kept as they are.
  std::string shown = TerminalText(TranslateText(caption, state_->options.language));
  shown += ": ";
  shown += TerminalText(TranslateText(text, state_->options.language), true);
  shown += "\n";
  Write(state_->options.output, shown);
}

MessageAnswer ConsoleUserInterface::ShowMessage(std::string_view caption, std::string_view text,
                                                MessageIcon, MessageButtons buttons) {
  Show(caption, text);
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return Prompt(std::nullopt);
}

MessageAnswer ConsoleUserInterface::Ask(QuestionId question, std::string_view text) {
  Show(kCaptionQuestion, text);
  return Prompt(question);
}

MessageAnswer ConsoleUserInterface::Prompt(std::optional<QuestionId> question) {
  std::FILE* out = state_->options.output;
  Write(out, "[y/N] ");
  if (answerPolicy && question) {
    if (std::optional<MessageAnswer> given = answerPolicy(*question)) {
      const MessageAnswer answer = *given == MessageAnswer::Yes ? MessageAnswer::Yes : MessageAnswer::No;
      Write(out, answer == MessageAnswer::Yes ? "y\n" : "n\n");
      return answer;
    }
  }
  std::FILE* in = state_->options.input;
  if (!IsTerminal(in)) {
    Write(out, "n\n");
    if (question && unansweredNote) {
      const std::string note = unansweredNote(*question);
      if (!note.empty()) Write(out, note + "\n");
    }
    return MessageAnswer::No;
  }
  char* line = nullptr;
  size_t capacity = 0;
  const ssize_t length = ::getline(&line, &capacity, in);
  const bool yes = length > 0 && IsYes(std::string_view(line, static_cast<size_t>(length)));
  std::free(line);
  if (length < 0) {
    // End of input, or a Ctrl-C at the prompt: the answer is No.
    if (interruptPending) interruptPending = 0;
    std::clearerr(in);
    Write(out, "\n");
  }
  return yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void ConsoleUserInterface::DispatchWaitingMessages() {
  if (!interruptPending || state_->openWindow == nullptr) return;
  // The request is taken only once the window is gone (its line ended and
  // its owner told): a Ctrl-C that comes meanwhile still finds it waiting,
  // and so ends the program, rather than being lost between the two.
  state_->openWindow->Close();
  interruptPending = 0;
}

// Before the progress window is there, the request waits for the run to
// look: it stays pending, so that a second Ctrl-C still ends the program.
bool ConsoleUserInterface::StopRequested() { return interruptPending != 0 && state_->openWindow == nullptr; }

std::unique_ptr<ProgressWindow> ConsoleUserInterface::OpenProgressWindow(
    std::string_view caption, std::function<void()> onClosed) {
  auto window = std::make_unique<TerminalProgressWindow>(state_, caption, std::move(onClosed));
  state_->openWindow = window.get();
  return window;
}

bool ConsoleUserInterface::InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a Ctrl-C at a question ends the wait for the answer.
  action.sa_flags = 0;
  // A termination request (kill, a shutting-down session) stops the run the
  // same way, so that it ends with its message and result.
  bool installed = true;
  for (const int signalNumber : kInterruptSignals) {
    installed = ::sigaction(signalNumber, &action, nullptr) == 0 && installed;
  }
  return installed;
}

void ConsoleUserInterface::RestoreDefaultInterrupt() {
  for (const int signalNumber : kInterruptSignals) ::signal(signalNumber, SIG_DFL);
}

bool ConsoleUserInterface::InterruptPending() { return interruptPending != 0; }

}  // namespace kestrel::platform
