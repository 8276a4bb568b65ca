#include "platform/process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/temp_folder.h"

namespace kestrel::platform {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

// Waits (up to 20 s, for slow sanitizer runs) until `path` exists.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (PathExists(path.c_str())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool HasChildren() {
  errno = 0;
  return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(SpawnDetached, PassesAnOddArgumentIntactAndLeavesNoChild) {
  TempFolder dir;
  const std::string out = dir.File("out");
  const std::string odd = "clip name 'single' \"double\" $(touch " + dir.File("ran1") + ") `touch " +
                          dir.File("ran2") + "` ; touch " + dir.File("ran3") + " | & > <\nnext line\\";
  // The shell here is the test's own program; the odd text reaches it as $1.
  ASSERT_TRUE(SpawnDetached({"/bin/sh", "-c", "printf %s \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\"",
                             "sh", odd, out}));
  EXPECT_FALSE(HasChildren());  // the intermediate is reaped; the program is not ours
  ASSERT_TRUE(AppearsSoon(out));
  EXPECT_EQ(ReadWholeFile(out), odd);
  for (const char* name : {"ran1", "ran2", "ran3"}) EXPECT_FALSE(PathExists(dir.File(name).c_str()));
}

TEST(SpawnDetached, RunsInItsOwnSessionWithoutInput) {
  TempFolder dir;
  const std::string out = dir.File("out");
  ASSERT_TRUE(SpawnDetached(
      {"sh", "-c", "{ cut -d' ' -f6 /proc/$$/stat; wc -c; } > \"$1.part\"; mv \"$1.part\" \"$1\"", "sh", out}));
  ASSERT_TRUE(AppearsSoon(out));
  const std::string text = ReadWholeFile(out);
  const size_t newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos) << text;
  EXPECT_NE(std::stol(text.substr(0, newline)), static_cast<long>(::getsid(0)));
  EXPECT_EQ(text.substr(newline + 1), "0\n");  // standard input was /dev/null
}

TEST(SpawnDetached, RefusesWhatCannotRun) {
  TempFolder dir;
  EXPECT_FALSE(SpawnDetached({}));
  EXPECT_FALSE(SpawnDetached({""}));
  EXPECT_FALSE(SpawnDetached({dir.File("missing-player")}));
  ASSERT_TRUE(WriteWholeFile(dir.File("not-executable"), "#!/bin/sh\n"));
  EXPECT_FALSE(SpawnDetached({dir.File("not-executable")}));
  EXPECT_FALSE(HasChildren());
}

struct ScopedPath {
  std::optional<std::string> old;
  explicit ScopedPath(const std::string& value) {
    if (const char* v = std::getenv("PATH")) old = v;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old) {
      ::setenv("PATH", old->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
};

TEST(FindProgramOnPath, ExecutableFilesInAbsoluteFolders) {
  TempFolder a, b;
  ASSERT_TRUE(WriteWholeFile(a.File("player"), "#!/bin/sh\n"));  // not executable
  ASSERT_TRUE(WriteWholeFile(b.File("player"), "#!/bin/sh\n"));
  ASSERT_EQ(::chmod(b.File("player").c_str(), 0755), 0);
  ASSERT_TRUE(CreateFolder(a.File("xdg-open").c_str()));  // a folder is no program
  ASSERT_TRUE(WriteWholeFile(b.File("xdg-open"), "#!/bin/sh\n"));
  ASSERT_EQ(::chmod(b.File("xdg-open").c_str(), 0700), 0);

  std::string cwd(4096, '\0');
  ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(::chdir(b.path().c_str()), 0);
  {
    ScopedPath path(a.path() + "::.:relative:" + b.path());
    EXPECT_EQ(FindProgramOnPath("player"), b.File("player"));
    EXPECT_EQ(FindProgramOnPath("xdg-open"), b.File("xdg-open"));
    EXPECT_EQ(DefaultPlayerPath(), b.File("xdg-open"));
    EXPECT_EQ(FindProgramOnPath("missing"), "");
    EXPECT_EQ(FindProgramOnPath(""), "");
    EXPECT_EQ(FindProgramOnPath(b.File("player")), b.File("player"));
    EXPECT_EQ(FindProgramOnPath(a.File("player")), "");
  }
  {
    // The current folder is never searched, even when PATH names it.
    ScopedPath path(".:");
    EXPECT_EQ(FindProgramOnPath("player"), "");
    EXPECT_EQ(DefaultPlayerPath(), "/usr/bin/xdg-open");
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// A program waited for: its exit status, its words passed as they are, and
// -1 for one that cannot start or that a signal ended; no child is left.
TEST(RunProgramAndWait, GivesTheExitStatusAndLeavesNoChild) {
  TempFolder dir;
  const std::string record = dir.File("words");
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const std::vector<Case> cases = {
      {{"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", record, "a b", "-x", "*"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -TERM $$"}, -1},
      {{dir.File("no such program")}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "" : c.argv.back());
    EXPECT_EQ(RunProgramAndWait(c.argv), c.status);
    EXPECT_FALSE(HasChildren());
  }
  EXPECT_EQ(ReadWholeFile(record), "a b|-x|*|");
}

}  // namespace
}  // namespace kestrel::platform
