// The real desktop program in a folder of its own (its settings file and
// clips go beside it), started on a private X display; and where the tests
// that drive it leave their screenshots.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "testing/temp_folder.h"
#include "testing/x_display.h"

namespace kestrel::gui {

inline std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(KESTREL_SCREENSHOT_DIR);
  return std::string(KESTREL_SCREENSHOT_DIR) + "/" + name + ".png";
}

struct ProgramOnDisplay : ::testing::Test {
  testing::TempFolder folder;
  std::unique_ptr<testing::XDisplay> display;
  std::unique_ptr<testing::BackgroundProcess> program;
  ProgramPaths paths;

  void SetUp() override {
    if (auto missing = testing::XDisplay::MissingTool()) GTEST_SKIP() << *missing << " is not installed";
    display = std::make_unique<testing::XDisplay>();
    ASSERT_TRUE(display->Ready()) << "Xvfb did not start";
    const std::filesystem::path built(KESTREL_GUI_PATH);
    for (const char* name : {"kestrel", "LOGO.BMP", "README.HTM"}) {
      std::filesystem::copy_file(built.parent_path() / name, folder.File(name));
    }
    paths = ProgramPaths{folder.path(), folder.File("kestrel.DAT"), folder.path()};
  }

  // Starts the program on the display, its output to `logPath`. On a
  // heavily loaded machine the program's first connection to a fresh
  // server has been seen to fail ("could not connect to display"), ending
  // it at once: such a start is made again, up to three times.
  // `environment` adds to the display's ("NAME=value").
  void StartProgram(const std::string& logPath, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words = display->Environment();
    words.insert(words.end(), environment.begin(), environment.end());
    for (int attempt = 0; attempt < 3; ++attempt) {
      program = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{folder.File("kestrel")},
                                                             words, logPath);
      ASSERT_TRUE(program->Started());
      // Until its first window shows (it is connected then), it ends, or 1.5 s have passed.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      std::optional<int> ended;
      while (!(ended = program->Wait(std::chrono::milliseconds(20))) && std::chrono::steady_clock::now() < until) {
        std::string found;
        display->XDoTool({"search", "--onlyvisible", "--pid", std::to_string(program->Pid())}, &found);
        if (!found.empty()) return;
      }
      if (!ended || *ended == 0) return;
      if (testing::ReadWholeFile(logPath).find("could not connect to display") == std::string::npos) return;
    }
  }
};

}  // namespace kestrel::gui
