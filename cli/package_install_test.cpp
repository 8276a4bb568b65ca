// The installed programs: `cmake --install` into a staging folder and the
// Debian package from CPack installed with dpkg into a staging root, each
// run from there. Their folder of programs cannot be written (a read-only
// mount when the test runs as root, else a folder without write permission),
// so settings and work files must go to the XDG folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
namespace fs = std::filesystem;

constexpr const char* kManPages[] = {"kestrel-cli", "kestrel-cli-convert", "kestrel-cli-plan", "kestrel-cli-info",
                                     "kestrel-cli-frame", "kestrel-cli-clip", "make-dvdvr"};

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
  // The desktop program and what a desktop finds of it.
  for (const char* file : {"bin/kestrel", "share/applications/kestrel.desktop", "share/kestrel/LOGO.BMP",
                           "share/kestrel/README.HTM", "share/icons/hicolor/32x32/apps/kestrel.png"}) {
    EXPECT_TRUE(fs::exists(usr + file)) << file;
  }
  for (const char* page : kManPages) {
    const std::string text = testing::ReadWholeFile(usr + "share/man/man1/" + page + ".1");
    EXPECT_FALSE(text.empty()) << page;
    EXPECT_EQ(text.find("@VERSION@"), std::string::npos) << page;
  }
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
  }
  testing::TempFolder home;
  const std::string work = home.File("cache/kestrel/");

  CliRun run = RunInstalled(bin, home.path(), "kestrel-cli", {"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("kestrel-cli ") + KESTREL_VERSION + "\n");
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

TEST(PackageTest, DebianPackageInstalledWithDpkgRuns) {
  testing::TempFolder work;
  std::string log;
  ASSERT_EQ(testing::RunProgram({KESTREL_CPACK, "-G", "DEB", "--config", std::string(KESTREL_BUILD_DIR) +
                                                                          "/CPackConfig.cmake",
                                 "-B", work.File("pkg")},
                                &log),
            0)
      << log;
  const std::string deb = work.File(std::string("pkg/kestrel_") + KESTREL_VERSION + "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << log;
  std::string fields;
  ASSERT_EQ(testing::RunProgram({"dpkg-deb", "--field", deb, "Package", "Version", "Recommends"}, &fields), 0);
  EXPECT_EQ(fields, std::string("Package: kestrel\nVersion: ") + KESTREL_VERSION +
                        "\nRecommends: genisoimage, xdg-utils\n");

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
  EXPECT_NE(listed.find("/usr/share/man/man1/kestrel-cli.1\n"), std::string::npos) << listed;
  ExpectInstalledProgramsRun(root + "/usr/");
}

}  // namespace
}  // namespace kestrel
