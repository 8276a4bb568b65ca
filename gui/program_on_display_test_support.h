// The real desktop program in a folder of its own (its settings file and
// clips go beside it), started on a private X display; and where the tests
// that drive it leave their screenshots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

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
};

}  // namespace kestrel::gui
