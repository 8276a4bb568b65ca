// The real program on a private X display (Xvfb, the xcb platform), driven
// with xdotool as a person would: start-up with the logo, the fixed frame,
// the browsers and the about box, a conversion started with Enter and its
// report, a long one stopped by closing the progress window, and the end
// with Esc. Screenshots go to the build tree's screenshots folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/settings.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "gui/program_on_display_test_support.h"
#include "testing/x_display.h"

namespace kestrel::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFrameTitle = "^KESTREL Ver 1\\.72  \\(Fenwick\\)$";

// Centre of a control of the main dialog's form, given in dialog units.
struct Control {
  int x, y, w, h;
};
constexpr Control kInputBrowse{260, 19, 40, 14};
constexpr Control kOutputBrowse{260, 108, 40, 14};
constexpr Control kMultipleTitles{17, 151, 45, 10};

struct ProgramRun : ProgramOnDisplay {
  void WriteSettings(const std::function<void(ConversionSettings&)>& change) {
    ConversionSettings s = DefaultSettings(paths);
    change(s);
    ASSERT_TRUE(SaveSettings(s, paths));
  }
  void Start() { StartProgram(folder.File("log.txt")); }
  std::string Log() { return testing::ReadWholeFile(folder.File("log.txt")); }
  std::string WaitFor(const std::string& title) {
    const auto id = display->WaitForWindow(title);
    EXPECT_TRUE(id) << "no window " << title << "\n" << Log();
    return id.value_or("");
  }
  void Shot(const std::string& window, const std::string& name) {
    // Let the window finish painting before the picture is taken.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(display->Screenshot(window, ScreenshotPath(name)));
  }
  // A click on a control of the main dialog, below the frame's menu bar.
  void ClickControl(const std::string& frame, Control c) {
    const auto g = display->WindowGeometry(frame);
    ASSERT_TRUE(g);
    const int menuBar = g->height - 540;
    display->Click(frame, 2 * c.x + c.w, menuBar + 2 * c.y + c.h);
  }
  // Enter or Esc on a window that goes away after it.
  void Dismiss(const std::string& window, const std::string& title, const std::string& key) {
    display->Key(window, key);
    EXPECT_TRUE(display->WaitForWindowGone(title)) << title << " stayed after " << key;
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

// --help and --version answer on the terminal as the other programs do, with
// no display at all, and open no window.
TEST(ProgramOptions, HelpAndVersionPrintWithoutADisplay) {
  for (const char* option : {"--help", "--version"}) {
    std::string out;
    const int status = testing::RunProgram(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", KESTREL_GUI_PATH, option}, &out);
    EXPECT_EQ(status, 0) << option << ": " << out;
    EXPECT_TRUE(out.starts_with(std::string(option) == "--help" ? "usage: kestrel" : "kestrel ")) << out;
  }
}

TEST_F(ProgramRun, ShowsTheLogoForTwoSecondsThenTheFixedFrame) {
  const auto started = Clock::now();
  Start();
  // The logo: a 320 x 200 window without a frame, before the main window.
  std::optional<std::string> logo;
  while (!logo && Clock::now() - started < 10s) {
    for (const std::string& id : ProgramWindows()) {
      const auto g = display->WindowGeometry(id);
      if (g && g->width == 320 && g->height == 200) logo = id;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(logo) << "no logo window\n" << Log();
  EXPECT_TRUE(display->Windows(kFrameTitle).empty()) << "the frame showed before the logo went";
  EXPECT_TRUE(display->Screenshot(*logo, ScreenshotPath("logo")));

  const std::string frame = WaitFor(kFrameTitle);
  const double shown = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GT(shown, 1.8);
  EXPECT_LT(shown, 6.0);
  // A 650 x 540 client below the menu bar, and the window manager is told
  // one size as both the least and the most.
  const auto g = display->WindowGeometry(frame);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 650);
  EXPECT_GT(g->height, 540);
  EXPECT_LT(g->height, 600);
  std::string hints;
  display->Run({"xprop", "-id", frame, "WM_NORMAL_HINTS"}, &hints);
  const std::string size = "650 by " + std::to_string(g->height);
  EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << hints;
  EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << hints;
}

TEST_F(ProgramRun, ConvertsTheSampleWithEnterAndKeepsTheControlsAtTheEnd) {
  const std::string sample = std::string(KESTREL_SAMPLES_DIR) + "/VR_MOVIE.VRO";
  const std::string out = folder.File("disc/VIDEO_TS/");
  WriteSettings([&](ConversionSettings& s) {
    SetPath(s.inputPath, sample);
    SetPath(s.outputFolder, out);
  });
  for (const char* clip : {"TMP1.MPG", "TMP2.MPG"}) testing::WriteWholeFile(folder.File(clip), "clip");
  fs::create_directories(out);
  testing::WriteWholeFile(out + "VTS_09_1.VOB", "old");
  Start();
  const std::string frame = WaitFor(kFrameTitle);
  ASSERT_FALSE(frame.empty());
  Shot(frame, "main_dialog");

  // The about box from the Help menu (its title is the second one in the
  // menu bar), closed with Enter.
  display->Click(frame, 110, 10);
  std::this_thread::sleep_for(300ms);
  display->XDoTool({"key", "a"});
  const std::string about = WaitFor("^バージョン情報$");
  ASSERT_FALSE(about.empty());
  Shot(about, "about_box");
  Dismiss(about, "^バージョン情報$", "Return");

  // The two browsers, closed with Esc.
  ClickControl(frame, kInputBrowse);
  const std::string input = WaitFor("^VROファイル（\\*\\.VRO）選択$");
  ASSERT_FALSE(input.empty());
  Shot(input, "input_browser");
  Dismiss(input, "^VROファイル", "Escape");
  ClickControl(frame, kOutputBrowse);
  const std::string output = WaitFor("^出力先フォルダ選択$");
  ASSERT_FALSE(output.empty());
  Shot(output, "output_browser");
  Dismiss(output, "^出力先フォルダ選択$", "Escape");

  // A title at every break, then Enter converts; the deletion of the old
  // file is answered Yes with its key (Enter would answer No), and Enter
  // closes the report.
  ClickControl(frame, kMultipleTitles);
  display->Key(frame, "Return");
  const std::string question = WaitFor("^確認$");
  ASSERT_FALSE(question.empty());
  Shot(question, "question_box");
  Dismiss(question, "^確認$", "alt+y");
  const std::string report = WaitFor("^情報$");
  ASSERT_FALSE(report.empty());
  Shot(report, "result_box");
  Dismiss(report, "^情報$", "Return");
  EXPECT_TRUE(fs::exists(out + "VIDEO_TS.IFO"));
  EXPECT_FALSE(fs::exists(out + "VTS_09_1.VOB"));
  std::string listing;
  testing::RunProgram({"sh", "-c", "lsdvd -c \"$1\" 2>/dev/null", "sh", out}, &listing);
  EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Chapter: 01"), std::string::npos) << listing;

  // Esc ends the program; the settings file holds what the controls showed.
  display->Key(frame, "Escape");
  EXPECT_EQ(program->Wait(10s), 0) << Log();
  ConversionSettings saved;
  LoadSettings(saved, paths);
  EXPECT_EQ(PathText(saved.inputPath), sample);
  EXPECT_EQ(PathText(saved.outputFolder), out);
  EXPECT_EQ(saved.multipleTitles, 1);
  EXPECT_FALSE(fs::exists(folder.File("TMP1.MPG")));
  EXPECT_FALSE(fs::exists(folder.File("TMP2.MPG")));
}

// Installed (bin/ beside share/kestrel/; root can write to bin/), the
// program keeps its settings under $XDG_CONFIG_HOME/kestrel/ and writes
// nothing beside itself.
TEST_F(ProgramRun, AnInstalledProgramKeepsItsSettingsInTheUsersFolder) {
  const std::string bin = folder.File("usr/bin/");
  fs::create_directories(bin);
  fs::create_directories(folder.File("usr/share/kestrel"));
  for (const char* name : {"kestrel", "LOGO.BMP", "README.HTM"}) fs::copy_file(folder.File(name), bin + name);
  std::vector<std::string> environment = display->Environment();
  environment.push_back("XDG_CONFIG_HOME=" + folder.File("config"));
  environment.push_back("XDG_CACHE_HOME=" + folder.File("cache"));
  program = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{bin + "kestrel"}, environment,
                                                         folder.File("log.txt"));
  ASSERT_TRUE(program->Started());
  const std::string frame = WaitFor(kFrameTitle);
  ASSERT_FALSE(frame.empty());
  display->Key(frame, "Escape");
  EXPECT_EQ(program->Wait(10s), 0) << Log();
  EXPECT_TRUE(fs::exists(folder.File("config/kestrel/kestrel.DAT")));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(bin)) beside.push_back(entry.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"LOGO.BMP", "README.HTM", "kestrel"}));
}

TEST_F(ProgramRun, ClosingTheProgressWindowStopsALongConversion) {
  // A disc image of the sample followed by 12 GiB that hold no packs (a
  // hole in the file, so the disk is spared): several seconds of reading,
  // time enough to take the picture and close the window on a busy machine.
  const std::string image = folder.File("DISC.I01");
  fs::copy_file(std::string(KESTREL_SAMPLES_DIR) + "/VR_MOVIE.VRO", image);
  ASSERT_EQ(::truncate(image.c_str(), 12LL << 30), 0);
  const std::string out = folder.File("out/");
  WriteSettings([&](ConversionSettings& s) {
    SetPath(s.inputPath, image);
    SetPath(s.outputFolder, out);
    s.fromDiscImage = 1;
    s.chapterMode = 2;
  });
  Start();
  const std::string frame = WaitFor(kFrameTitle);
  display->Key(frame, "Return");
  const std::string progress = WaitFor("^DVD-Video Volume作成中$");
  ASSERT_FALSE(progress.empty());
  Shot(progress, "progress_window");
  Dismiss(progress, "^DVD-Video Volume作成中$", "Escape");
  const std::string report = WaitFor("^情報$");
  Shot(report, "result_box_stopped");
  EXPECT_FALSE(fs::exists(out + "VIDEO_TS.IFO")) << "the conversion went on to the end";
  Dismiss(report, "^情報$", "Return");
  display->Key(frame, "Escape");
  EXPECT_EQ(program->Wait(10s), 0) << Log();
}

// On a system whose fonts draw no Japanese (here: fontconfig told of the
// Latin faces alone) the program says once, in English, what to install,
// and ends when that is read.
TEST_F(ProgramRun, WithoutAJapaneseFontItSaysWhatToInstall) {
  const std::string config = folder.File("fonts.conf");
  testing::WriteWholeFile(config, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                  "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" +
                                      folder.File("font-cache") + "</cachedir></fontconfig>\n");
  StartProgram(folder.File("log.txt"), {"FONTCONFIG_FILE=" + config});
  const std::string box = WaitFor("^KESTREL$");
  ASSERT_FALSE(box.empty());
  Shot(box, "no_japanese_font");
  EXPECT_TRUE(display->Windows(kFrameTitle).empty()) << "the frame showed as well";
  Dismiss(box, "^KESTREL$", "Return");
  EXPECT_EQ(program->Wait(10s), 1) << Log();
  EXPECT_NE(Log().find("kestrel: No Japanese font is installed"), std::string::npos) << Log();
  EXPECT_NE(Log().find("sudo apt install fonts-ipafont-gothic"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kestrel::gui
