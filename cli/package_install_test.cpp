// The installed programs: `cmake --install` into a staging folder and the
// Debian package from CPack installed with dpkg into a staging root, each
// run from there. Their folder of programs cannot be written (a read-only
// mount when the test runs as root, else a folder without write permission),
// so settings and work files must go to the XDG folders. The package is
// checked as Debian checks packages (lintian, appstreamcli), and is not
// built without a maintainer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/x_display.h"

namespace kestrel {
namespace {

using testing::CliRun;
namespace fs = std::filesystem;

constexpr const char* kManPages[] = {"kestrel-cli", "kestrel-cli-convert", "kestrel-cli-plan", "kestrel-cli-info",
                                     "kestrel-cli-frame", "kestrel-cli-clip", "make-dvdvr"};

constexpr const char* kMetainfo = "share/metainfo/invalid.kestrel.kestrel.metainfo.xml";
// The test's own packages name a maintainer that no package is sent to.
constexpr const char* kTestMaintainer = "KESTREL package test <package-test@kestrel.invalid>";

// A file's text as `gzip -dc` gives it; empty when it is no gzip file.
std::string Gunzipped(const std::string& path) {
  std::string text;
  if (testing::RunProgram({"gzip", "-dc", path}, &text) != 0) return {};
  return text;
}

// Width and height of a PNG file, from its IHDR chunk; 0 x 0 when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  const std::string bytes = testing::ReadWholeFile(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// Runs `bin/program args` with HOME and the XDG folders below `home`.
CliRun RunInstalled(const std::string& bin, const std::string& home, const std::string& program,
                    const std::vector<std::string>& args) {
  std::vector<std::string> words = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "config",
                                    "XDG_CACHE_HOME=" + home + "cache"};
  if (::geteuid() == 0) {
    // Root writes through any permission: the folder is mounted read-only
    // for this run alone.
    words.insert(words.end(), {"unshare", "-m", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", bin});
  }
  words.push_back(bin + "/" + program);
  words.insert(words.end(), args.begin(), args.end());
  return testing::RunProgramCapturing("/usr/bin/env", words);
}

// The installed programs make a recording, convert it into two titles (the
// work file goes between them), plan it, and write a preview clip; the
// version is the project's.
void ExpectInstalledProgramsRun(const std::string& usr) {
  const std::string bin = usr + "bin";
  ASSERT_TRUE(fs::exists(bin + "/kestrel-cli"));
  ASSERT_TRUE(fs::exists(bin + "/make-dvdvr"));
  // The desktop program and what a desktop and a software centre find of it.
  for (const char* file : {"bin/kestrel", "share/applications/kestrel.desktop", "share/kestrel/LOGO.BMP",
                           "share/kestrel/README.HTM", "share/kestrel/README_EN.HTM",
                           "share/icons/hicolor/scalable/apps/kestrel.svg",
                           "share/doc/kestrel/copyright", kMetainfo}) {
    EXPECT_TRUE(fs::exists(usr + file)) << file;
  }
  for (uint32_t size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(usr + "share/icons/hicolor/" + folder + "/apps/kestrel.png"), std::make_pair(size, size))
        << folder;
  }
  // The help document's title has the version's number.
  const std::string help = testing::ReadWholeFile(usr + "share/kestrel/README.HTM");
  const std::string version = KESTREL_VERSION;
  EXPECT_NE(help.find("KESTREL Ver " + version.substr(0, version.rfind('.')) + " "), std::string::npos);
  EXPECT_EQ(help.find('@'), std::string::npos) << "a name left unreplaced";
  // Manual pages are kept compressed, with the version in their heading.
  for (const char* page : kManPages) {
    const std::string text = Gunzipped(usr + "share/man/man1/" + page + ".1.gz");
    EXPECT_FALSE(text.empty()) << page;
    EXPECT_EQ(text.find("@VERSION@"), std::string::npos) << page;
  }
  EXPECT_NE(Gunzipped(usr + "share/man/man1/kestrel-cli.1.gz").find(KESTREL_VERSION), std::string::npos);
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
  }
  testing::TempFolder home;
  const std::string work = home.File("cache/kestrel/");

  CliRun run;
  for (const char* program : {"kestrel-cli", "make-dvdvr", "kestrel"}) {
    run = RunInstalled(bin, home.path(), program, {"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(program) + " " + KESTREL_VERSION + "\n");
  }
  run = RunInstalled(bin, home.path(), "make-dvdvr",
                     {"--out", home.File("rec"), "--recording", "3:1", "--recording", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunInstalled(bin, home.path(), "kestrel-cli",
                     {"convert", "--titles", "multiple", home.File("rec"), home.File("VIDEO_TS")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::ListVolume(home.File("VIDEO_TS")).size(), 2u);
  run = RunInstalled(bin, home.path(), "kestrel-cli", {"plan", home.File("rec")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("volume: 1 title, 3 chapters"), std::string::npos) << run.out;
  run = RunInstalled(bin, home.path(), "kestrel-cli", {"clip", home.File("rec"), "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, work + "TMP1.MPG\n");
  EXPECT_GT(fs::file_size(work + "TMP1.MPG"), 0u);
  EXPECT_FALSE(fs::exists(work + "KESTREL.TMP")) << "the work file is removed after the run";
  EXPECT_TRUE(fs::is_directory(home.File("config/kestrel")));
  if (::geteuid() == 0) {
    // Root may write into the folder of programs; an installed program
    // still keeps its files in the user's folders.
    run = testing::RunProgramCapturing(
        "/usr/bin/env", {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.File("config"),
                         "XDG_CACHE_HOME=" + home.File("cache"), bin + "/kestrel-cli", "clip", home.File("rec"), "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, work + "TMP1.MPG\n");
  }

  std::vector<std::string> programs;
  for (const auto& f : fs::directory_iterator(bin)) programs.push_back(f.path().filename().string());
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"kestrel", "kestrel-cli", "make-dvdvr"}))
      << "nothing written beside them";
  ::chmod(bin.c_str(), 0755);
}

TEST(PackageTest, CmakeInstallRunsFromAFolderThatCannotBeWritten) {
  testing::TempFolder stage;
  std::string log;
  ASSERT_EQ(testing::RunProgram({KESTREL_CMAKE, "--install", KESTREL_BUILD_DIR, "--prefix", stage.File("usr")}, &log),
            0)
      << log;
  ExpectInstalledProgramsRun(stage.File("usr/"));
}

// Builds the Debian package into `folder` with `cpack -D` settings; cpack's
// exit status, what it said in `log`. The package is made of what the build
// made: cpack is given a generator without a pre-install step, so it builds
// nothing itself. (Its own build of the tree would relink the test programs
// that other tests are starting at that moment, and take minutes under load.)
int BuildPackage(const std::string& folder, const std::vector<std::string>& settings, std::string* log) {
  std::vector<std::string> words = {"sh", "-c", "exec \"$@\" 2>&1", "sh", KESTREL_CPACK, "-G", "DEB", "--config",
                                    std::string(KESTREL_BUILD_DIR) + "/CPackConfig.cmake", "-B", folder,
                                    "-D", "CPACK_CMAKE_GENERATOR=Ninja"};
  for (const std::string& setting : settings) words.insert(words.end(), {"-D", setting});
  return testing::RunProgram(words, log);
}

// No package without a maintainer who can be reached: none is made up.
TEST(PackageTest, IsNotBuiltWithoutARealMaintainer) {
  struct Case {
    const char* contact;
    const char* said;
  };
  const Case cases[] = {
      {"", "needs a maintainer: configure with -DKESTREL_MAINTAINER"},
      {"KESTREL developers <kestrel@localhost>", "cannot be reached"},
      {"kestrel@example.org", "is not of the form"},
  };
  for (const Case& c : cases) {
    testing::TempFolder work;
    std::string log;
    EXPECT_NE(BuildPackage(work.File("pkg"), {std::string("CPACK_PACKAGE_CONTACT=") + c.contact}, &log), 0) << log;
    std::string said = log;
    std::replace(said.begin(), said.end(), '\n', ' ');
    said.erase(std::unique(said.begin(), said.end(), [](char a, char b) { return a == ' ' && b == ' '; }), said.end());
    EXPECT_NE(said.find(c.said), std::string::npos) << c.contact << "\n" << log;
    EXPECT_FALSE(fs::exists(work.File(std::string("pkg/kestrel_") + KESTREL_VERSION + "_amd64.deb"))) << c.contact;
  }
}

// The installed desktop program on a display of its own: its frame, and the
// about box from the Help menu, whose picture shows the package's version.
void ExpectInstalledDesktopProgramShowsItsVersion(const std::string& bin, const std::string& home) {
  if (auto missing = testing::XDisplay::MissingTool()) {
    std::cout << "[  SKIPPED ] the installed desktop program: " << *missing << " is not installed\n";
    return;
  }
  // Waits as long as a loaded machine may need: each wait ends at its event.
  constexpr auto kPatience = std::chrono::seconds(60);
  // A program that cannot reach its display (seen once in a while when
  // other X servers start and end beside this one) is started again on a
  // fresh display; any other early end is a failure.
  std::unique_ptr<testing::XDisplay> shown;
  std::unique_ptr<testing::BackgroundProcess> started;
  std::optional<std::string> frame;
  for (int attempt = 0; attempt < 3 && !frame; ++attempt) {
    started.reset();
    shown = std::make_unique<testing::XDisplay>();
    ASSERT_TRUE(shown->Ready()) << "Xvfb did not start";
    std::vector<std::string> environment = shown->Environment();
    environment.insert(environment.end(), {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "config",
                                           "XDG_CACHE_HOME=" + home + "cache"});
    started = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{bin + "/kestrel"}, environment,
                                                           home + "kestrel.log");
    ASSERT_TRUE(started->Started());
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!frame && started->Running() && std::chrono::steady_clock::now() < until) {
      frame = shown->WaitForWindow("^KESTREL Ver 1\\.72  \\(Fenwick\\)$", std::chrono::milliseconds(500));
    }
    if (!frame && started->Running()) break;
    if (!frame && testing::ReadWholeFile(home + "kestrel.log").find("could not connect to display") == std::string::npos) {
      break;
    }
  }
  ASSERT_TRUE(frame) << testing::ReadWholeFile(home + "kestrel.log");
  testing::XDisplay& display = *shown;
  testing::BackgroundProcess& program = *started;
  // The Help menu is the second title of the menu bar; "a" is its about item,
  // typed once the menu shows (a window of the program's own beside the frame).
  const auto programWindows = [&] {
    std::string ids;
    display.XDoTool({"search", "--onlyvisible", "--pid", std::to_string(program.Pid())}, &ids);
    return std::count(ids.begin(), ids.end(), '\n');
  };
  const auto windowsBefore = programWindows();
  display.Click(*frame, 110, 10);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (programWindows() <= windowsBefore && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(programWindows(), windowsBefore) << "the Help menu did not open\n"
                                             << testing::ReadWholeFile(home + "kestrel.log");
  display.XDoTool({"key", "a"});
  const auto about = display.WaitForWindow("^バージョン情報$", kPatience);
  ASSERT_TRUE(about) << testing::ReadWholeFile(home + "kestrel.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::create_directories(KESTREL_SCREENSHOT_DIR);
  EXPECT_TRUE(display.Screenshot(*about, std::string(KESTREL_SCREENSHOT_DIR) + "/installed_about_box.png"));
  display.Key(*about, "Return");
  EXPECT_TRUE(display.WaitForWindowGone("^バージョン情報$", kPatience));
  display.Key(*frame, "Escape");
  EXPECT_EQ(program.Wait(kPatience), 0) << testing::ReadWholeFile(home + "kestrel.log");
}

TEST(PackageTest, DebianPackageInstalledWithDpkgRuns) {
  testing::TempFolder work;
  std::string log;
  ASSERT_EQ(BuildPackage(work.File("pkg"), {std::string("CPACK_PACKAGE_CONTACT=") + kTestMaintainer}, &log), 0)
      << log;
  const std::string deb = work.File(std::string("pkg/kestrel_") + KESTREL_VERSION + "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << log;
  std::string fields;
  ASSERT_EQ(testing::RunProgram({"dpkg-deb", "--field", deb, "Package", "Version", "Maintainer", "Recommends"},
                                &fields),
            0);
  EXPECT_EQ(fields, std::string("Package: kestrel\nVersion: ") + KESTREL_VERSION + "\nMaintainer: " +
                        kTestMaintainer + "\nRecommends: genisoimage, xdg-utils\n");
  std::string depends;
  ASSERT_EQ(testing::RunProgram({"dpkg-deb", "--field", deb, "Depends"}, &depends), 0);
  EXPECT_TRUE(depends.starts_with("fonts-ipafont-gothic | fonts-noto-cjk, ")) << depends;
  EXPECT_NE(depends.find("libqt6widgets6"), std::string::npos) << depends;

  // Debian's own check of a package: no error and no warning.
  if (testing::RunProgram({"sh", "-c", "command -v lintian >/dev/null"}) == 0) {
    std::string said;
    EXPECT_EQ(testing::RunProgram({"sh", "-c", "lintian --fail-on error,warning \"$1\" 2>&1", "sh", deb}, &said), 0)
        << said;
    EXPECT_EQ(said.find("\nE: "), std::string::npos) << said;
    EXPECT_EQ(said.find("\nW: "), std::string::npos) << said;
  } else {
    std::cout << "[  SKIPPED ] lintian is not installed (scripts/setup.sh installs it)\n";
  }

  // A root of its own with an empty package database; the libraries the
  // package depends on are the machine's own.
  const std::string root = work.File("root");
  for (const char* folder : {"var/lib/dpkg/updates", "var/lib/dpkg/info", "var/lib/dpkg/triggers"}) {
    fs::create_directories(root + "/" + folder);
  }
  ASSERT_TRUE(testing::WriteWholeFile(root + "/var/lib/dpkg/status", ""));
  ASSERT_TRUE(testing::WriteWholeFile(root + "/var/lib/dpkg/available", ""));
  ASSERT_EQ(testing::RunProgram({"sh", "-c",
                                 "dpkg --root=\"$1\" --force-not-root --force-depends --log=/dev/null -i \"$2\" "
                                 ">/dev/null 2>&1",
                                 "sh", root, deb}),
            0);
  std::string listed;
  ASSERT_EQ(testing::RunProgram({"dpkg", "--root=" + root, "-L", "kestrel"}, &listed), 0);
  EXPECT_NE(listed.find("/usr/bin/kestrel-cli\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("/usr/bin/kestrel\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("/usr/share/man/man1/kestrel-cli.1.gz\n"), std::string::npos) << listed;
  std::string status;
  ASSERT_EQ(testing::RunProgram({"dpkg", "--root=" + root, "-s", "kestrel"}, &status), 0);
  EXPECT_NE(status.find(std::string("\nVersion: ") + KESTREL_VERSION + "\n"), std::string::npos) << status;

  // The changelog names the package's version and maintainer.
  const std::string changelog = Gunzipped(root + "/usr/share/doc/kestrel/changelog.gz");
  EXPECT_TRUE(changelog.starts_with(std::string("kestrel (") + KESTREL_VERSION + ") unstable;")) << changelog;
  EXPECT_NE(changelog.find(std::string("\n -- ") + kTestMaintainer + "  "), std::string::npos) << changelog;
  // What software centres read of it.
  if (testing::RunProgram({"sh", "-c", "command -v appstreamcli >/dev/null"}) == 0) {
    std::string said;
    EXPECT_EQ(testing::RunProgram({"sh", "-c", "appstreamcli validate --no-net \"$1\" 2>&1", "sh",
                                   root + "/usr/" + kMetainfo},
                                  &said),
              0)
        << said;
  } else {
    std::cout << "[  SKIPPED ] appstreamcli is not installed (scripts/setup.sh installs it)\n";
  }

  ExpectInstalledProgramsRun(root + "/usr/");
  testing::TempFolder home;
  ExpectInstalledDesktopProgramShowsItsVersion(root + "/usr/bin", home.path());
}

}  // namespace
}  // namespace kestrel
