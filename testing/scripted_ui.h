// A UserInterface for tests: records every message box and answers the
// questions from a queue (No once the queue is empty).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace kestrel::testing {

struct RecordedMessage {
  std::string caption;
  std::string text;
  platform::MessageIcon icon;
  platform::MessageButtons buttons;
};

struct RecordedFill {
  platform::Rect rect;
  platform::Rgb pen;
  platform::Rgb brush;
};

class ScriptedUserInterface : public platform::UserInterface {
 public:
  std::vector<RecordedMessage> messages;
  std::vector<platform::QuestionId> questions;  // the questions asked, in order
  std::deque<platform::MessageAnswer> answers;  // for Yes/No boxes, in order
  int dispatchCount = 0;
  std::vector<platform::CursorShape> cursors;
  std::vector<std::string> progressCaptions;
  std::vector<RecordedFill> fills;
  // Runs at every dispatch (a test can request an abort from here).
  std::function<void(int dispatchCount)> onDispatch;
  // Set while a progress window is open: closes it as the user would.
  std::function<void()> closeProgressWindow;

  platform::MessageAnswer ShowMessage(std::string_view caption, std::string_view text,
                                      platform::MessageIcon icon,
                                      platform::MessageButtons buttons) override;
  platform::MessageAnswer Ask(platform::QuestionId question, std::string_view text) override;
  void DispatchWaitingMessages() override;
  void SetCursor(platform::CursorShape shape) override { cursors.push_back(shape); }
  std::unique_ptr<platform::ProgressWindow> OpenProgressWindow(
      std::string_view caption, std::function<void()> onClosed) override;

  // Texts of the recorded messages, in order.
  std::vector<std::string> Texts() const;
};

}  // namespace kestrel::testing
