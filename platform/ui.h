// The user-interface operations that the program's core needs: message
// boxes and questions, the dispatch of waiting window messages, the cursor,
// and a progress window with a drawing context. The command line and the
// desktop front end each provide a `UserInterface`; tests use a scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel::platform {

enum class MessageIcon { Exclamation, Question, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };
enum class CursorShape { Arrow, Hourglass };

// The questions the program asks: a front end answers one by its identity,
// never by its wording.
enum class QuestionId {
  DeleteOldOutput,          // old *.VOB, *.IFO, *.BUP in the output folder
  ContinueWithoutChapters,  // VR_MANGR.IFO could not be read for the chapters
  AcceptDamagedPack,        // a sector without a pack header in the recording
  UseRecordingAttributes,   // the chosen aspect ratio or audio contradicts the recording
  ReadFollowingFiles,       // the input's following file lies beside it but is not to be read
  ReadAsDiscImage,          // the input is named as a disc image piece but is to be read as a VRO
  ConvertFirstNinePieces,   // a piece after the ninth lies beside the input's pieces, and is not read
};

// The work that a progress bar shows.
enum class ProgressWork {
  ConvertSectors,  // the recording's sectors into VOB files
  UpdatePointers,  // the navigation packs' search pointers
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Draws into the client area of one window.
class DrawingContext {
 public:
  virtual ~DrawingContext() = default;
  // A one-pixel frame along the inside of `r` (right and bottom exclusive).
  virtual void FrameRect(const Rect& r, Rgb pen) = 0;
  // A rectangle outlined with a one-pixel pen and filled with a brush.
  virtual void FillRect(const Rect& r, Rgb pen, Rgb brush) = 0;
};

// The modeless window that stays on screen while a conversion runs.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void SetCaption(std::string_view caption) = 0;
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  virtual DrawingContext& Drawing() = 0;
  // Told after each drawing of the bar: the fraction done (0 to 1) of
  // `work`. A front end without a canvas shows this instead of the drawing.
  virtual void ShowFraction(double fraction, ProgressWork work) {
    (void)fraction;
    (void)work;
  }
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Shows a modal message box owned by the current main window and returns
  // the button pressed (Ok for an Ok box).
  virtual MessageAnswer ShowMessage(std::string_view caption, std::string_view text,
                                    MessageIcon icon, MessageButtons buttons) = 0;
  // Asks one of the program's questions: a Yes/No box with the caption
  // "確認" and the question icon, unless the front end answers it otherwise.
  virtual MessageAnswer Ask(QuestionId question, std::string_view text);
  // Lets the waiting window messages be handled (keeps windows alive and lets
  // the user close the progress window during long work).
  virtual void DispatchWaitingMessages() = 0;
  // Dispatches the waiting messages when kDispatchStepMs or more have passed
  // since it last did: long work (a loop over a fill's sectors) calls it as
  // often as is cheap, so that the window answers on time however long the
  // work takes and however little of a processor it gets on a busy machine.
  void DispatchWhenDue();
  // Whether the user has asked for the run to stop while no progress
  // window was there to close (a Ctrl-C at the terminal during the looks at
  // the input before the conversion). A window's own stop is its closing.
  virtual bool StopRequested() { return false; }
  virtual void SetCursor(CursorShape shape) = 0;
  // Opens the progress window; `onClosed` runs when it goes away, whether the
  // user closed it or the returned object was destroyed.
  virtual std::unique_ptr<ProgressWindow> OpenProgressWindow(std::string_view caption,
                                                             std::function<void()> onClosed) = 0;

  static constexpr int kDispatchStepMs = 4;

 private:
  std::chrono::steady_clock::time_point lastDueDispatch_{};
};

// Captions of the program's message boxes.
inline constexpr std::string_view kCaptionError = "エラー";
inline constexpr std::string_view kCaptionQuestion = "確認";
inline constexpr std::string_view kCaptionInformation = "情報";

// The three kinds of box the program shows.
inline void ShowError(UserInterface& ui, std::string_view text) {
  ui.ShowMessage(kCaptionError, text, MessageIcon::Exclamation, MessageButtons::Ok);
}
inline bool AskYesNo(UserInterface& ui, QuestionId question, std::string_view text) {
  return ui.Ask(question, text) == MessageAnswer::Yes;
}

inline void UserInterface::DispatchWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDueDispatch_ < std::chrono::milliseconds(kDispatchStepMs)) return;
  DispatchWaitingMessages();
  lastDueDispatch_ = std::chrono::steady_clock::now();
}

inline MessageAnswer UserInterface::Ask(QuestionId, std::string_view text) {
  return ShowMessage(kCaptionQuestion, text, MessageIcon::Question, MessageButtons::YesNo);
}

}  // namespace kestrel::platform
