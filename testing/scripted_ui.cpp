/*
 * Records what the code under test shows, asks and draws, and plays back prepared answers. A
 * progress window and its drawing context write into the ScriptedUserInterface that opened them,
 * so that object must outlive the window. The window's onClosed callback runs once, either when a
 * test calls closeProgressWindow or when the window is destroyed.
 */
#include "testing/scripted_ui.h"

namespace kestrel::testing {
namespace {

class ScriptedDrawing : public platform::DrawingContext {
 public:
  explicit ScriptedDrawing(ScriptedUserInterface& ui) : ui_(ui) {}
  void FrameRect(const platform::Rect& r, platform::Rgb pen) override {
    // A frame has no brush, so a default colour stands in its place.
    ui_.fills.push_back({r, pen, platform::Rgb{}});
  }
  void FillRect(const platform::Rect& r, platform::Rgb pen, platform::Rgb brush) override {
    ui_.fills.push_back({r, pen, brush});
  }

 private:
  ScriptedUserInterface& ui_;
};

class ScriptedProgressWindow : public platform::ProgressWindow {
 public:
  ScriptedProgressWindow(ScriptedUserInterface& ui, std::function<void()> onClosed)
      : ui_(ui), drawing_(ui), onClosed_(std::move(onClosed)) {
    ui_.closeProgressWindow = [this] { Close(); };
  }
  ~ScriptedProgressWindow() override {
    // Cleared before Close, so that onClosed cannot reach this window through the hook.
    ui_.closeProgressWindow = nullptr;
    Close();
  }
  void SetCaption(std::string_view caption) override { ui_.progressCaptions.emplace_back(caption); }
  int32_t ClientWidth() const override { return 320; }
  int32_t ClientHeight() const override { return 60; }
  platform::DrawingContext& Drawing() override { return drawing_; }

 private:
  void Close() {
    if (onClosed_) {
      // Emptied before the call: a nested Close, or the destructor after a scripted close, then
      // finds nothing to run.
      auto closed = std::move(onClosed_);
      onClosed_ = nullptr;
      closed();
    }
  }
  ScriptedUserInterface& ui_;
  ScriptedDrawing drawing_;
  std::function<void()> onClosed_;
};

}  // namespace

platform::MessageAnswer ScriptedUserInterface::Ask(platform::QuestionId question, std::string_view text) {
  questions.push_back(question);
  return UserInterface::Ask(question, text);
}

platform::MessageAnswer ScriptedUserInterface::ShowMessage(std::string_view caption,
                                                           std::string_view text,
                                                           platform::MessageIcon icon,
                                                           platform::MessageButtons buttons) {
  messages.push_back({std::string(caption), std::string(text), icon, buttons});
  // Ok boxes take nothing from the queue. With one Yes queued, an Ok box and two questions return
  // Ok, Yes, No.
  if (buttons == platform::MessageButtons::Ok) return platform::MessageAnswer::Ok;
  if (answers.empty()) return platform::MessageAnswer::No;
  platform::MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

void ScriptedUserInterface::DispatchWaitingMessages() {
  // Counted first, so onDispatch gets 1 on the first call.
  ++dispatchCount;
  if (onDispatch) onDispatch(dispatchCount);
}

std::unique_ptr<platform::ProgressWindow> ScriptedUserInterface::OpenProgressWindow(
    std::string_view caption, std::function<void()> onClosed) {
  progressCaptions.emplace_back(caption);
  return std::make_unique<ScriptedProgressWindow>(*this, std::move(onClosed));
}

std::vector<std::string> ScriptedUserInterface::Texts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

}  // namespace kestrel::testing
