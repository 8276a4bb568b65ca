// The paced dispatch that long work calls as often as is cheap: the first
// call dispatches, and however often it is called no more dispatches come
// than one per kDispatchStepMs of the time the calls took.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrel::platform {
namespace {

class CountingUi : public UserInterface {
 public:
  int dispatches = 0;
  MessageAnswer ShowMessage(std::string_view, std::string_view, MessageIcon, MessageButtons) override {
    return MessageAnswer::Ok;
  }
  void DispatchWaitingMessages() override { ++dispatches; }
  void SetCursor(CursorShape) override {}
  std::unique_ptr<ProgressWindow> OpenProgressWindow(std::string_view, std::function<void()>) override {
    return nullptr;
  }
};

TEST(DispatchWhenDue, DispatchesOncePerStepOfTheTimeItIsCalledIn) {
  CountingUi ui;
  ui.DispatchWhenDue();
  EXPECT_EQ(ui.dispatches, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(UserInterface::kDispatchStepMs + 1));
  ui.DispatchWhenDue();
  EXPECT_EQ(ui.dispatches, 2);

  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 2'000'000; ++i) ui.DispatchWhenDue();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LE(ui.dispatches - 2, static_cast<int>(ms / UserInterface::kDispatchStepMs) + 1) << ms << " ms";
}

}  // namespace
}  // namespace kestrel::platform
