// The real program on a private X display (Xvfb, the xcb platform), driven
// with xdotool as a person would; screenshots go to the build tree's
// screenshots folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/temp_folder.h"
#include "testing/x_display.h"

namespace kestrel::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kFrameTitle = "^KESTREL Ver 1\\.72";

std::string ScreenshotPath(const std::string& name) {
  fs::create_directories(KESTREL_SCREENSHOT_DIR);
  return std::string(KESTREL_SCREENSHOT_DIR) + "/" + name + ".png";
}

// The program copied into a folder of its own (its settings file and clips
// go beside it), started on a display of its own.
struct ProgramRun : ::testing::Test {
  testing::TempFolder folder;
  std::unique_ptr<testing::XDisplay> display;
  std::unique_ptr<testing::BackgroundProcess> program;

  void SetUp() override {
    if (auto missing = testing::XDisplay::MissingTool()) GTEST_SKIP() << *missing << " is not installed";
    display = std::make_unique<testing::XDisplay>();
    ASSERT_TRUE(display->Ready()) << "Xvfb did not start";
    const fs::path built(KESTREL_GUI_PATH);
    for (const char* name : {"kestrel", "LOGO.BMP", "README.HTM"}) {
      fs::copy_file(built.parent_path() / name, folder.File(name));
    }
  }
  void Start() {
    program = std::make_unique<testing::BackgroundProcess>(
        std::vector<std::string>{folder.File("kestrel")}, display->Environment(), folder.File("log.txt"));
    ASSERT_TRUE(program->Started());
  }
  std::vector<std::string> ProgramWindows() const {
    std::string out;
    display->XDoTool({"search", "--onlyvisible", "--pid", std::to_string(program->Pid())}, &out);
    std::vector<std::string> ids;
    size_t from = 0;
    while (from < out.size()) {
      const size_t to = out.find('\n', from);
      if (to > from) ids.push_back(out.substr(from, to - from));
      if (to == std::string::npos) break;
      from = to + 1;
    }
    return ids;
  }
};

TEST_F(ProgramRun, ShowsTheLogoForTwoSecondsThenTheFixedFrame) {
  const auto started = std::chrono::steady_clock::now();
  Start();
  // The logo: a 320 x 200 window without a frame, before the main window.
  std::optional<std::string> logo;
  while (!logo && std::chrono::steady_clock::now() - started < 10s) {
    for (const std::string& id : ProgramWindows()) {
      const auto g = display->WindowGeometry(id);
      if (g && g->width == 320 && g->height == 200) logo = id;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(logo) << "no logo window";
  EXPECT_TRUE(display->Windows(kFrameTitle).empty()) << "the frame showed before the logo went";
  display->Screenshot(*logo, ScreenshotPath("logo"));

  const auto frame = display->WaitForWindow(kFrameTitle);
  ASSERT_TRUE(frame);
  const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(shown, 1.8);
  EXPECT_LT(shown, 6.0);
  display->Screenshot(*frame, ScreenshotPath("main_dialog"));
  // The window manager is told the frame's one size: minimum and maximum alike.
  std::string hints;
  display->Run({"xprop", "-id", *frame, "WM_NORMAL_HINTS"}, &hints);
  EXPECT_NE(hints.find("minimum size: 650 by"), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: 650 by"), std::string::npos) << hints;
}

}  // namespace
}  // namespace kestrel::gui
