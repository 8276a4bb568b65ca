// What every command of kestrel-cli (and make-dvdvr) does with a command line
// it does not understand, and --version.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CliRun;
using testing::RunCli;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A usage error: status 64, nothing on standard output, and on standard
// error one line saying what was wrong and one pointing to the command's help.
TEST(CommandLineTest, UsageErrorsGiveOneLineAPointerToHelpAndStatus64) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // in the first line
  };
  const std::vector<Case> cases = {
      {{"info"}, "no INPUT"},
      {{"info", "--disc"}, "unknown option '--disc'"},
      {{"info", "A.VRO", "B.VRO"}, "more than one INPUT"},
      {{"convert", "--frobnicate", "A.VRO", "out"}, "unknown option"},
      {{"convert", "A.VRO"}, "INPUT and OUTPUT_FOLDER"},
      {{"frame", "A.VRO", "12x", "-o", "p.bmp"}, "SECTOR must be a sector number"},
      {{"frame", "A.VRO", "0"}, "-o PICTURE.bmp"},
      {{"frame", "A.VRO", "-o"}, "-o needs"},
      {{"clip", "A.VRO"}, "INPUT and SECTOR"},
      {{"clip", "A.VRO", "0", "--seconds", "21"}, "--seconds takes"},
      {{"clip", "A.VRO", "0", "--bogus"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(lines[1], "Try 'kestrel-cli " + c.args[0] + " --help'.");
  }
  // Without a command, or with an unknown one, the list of commands.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"unknown"}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("commands:"), std::string::npos) << run.err;
  }
}

TEST(CommandLineTest, EveryProgramTellsItsVersion) {
  const CliRun cli = RunCli({"--version"});
  EXPECT_EQ(cli.status, 0);
  EXPECT_EQ(cli.out, std::string("kestrel-cli ") + KESTREL_VERSION + "\n");
  const CliRun maker = testing::RunProgramCapturing(testing::ToolFolder() + "make-dvdvr", {"--version"});
  EXPECT_EQ(maker.status, 0);
  EXPECT_EQ(maker.out, std::string("make-dvdvr ") + KESTREL_VERSION + "\n");
  const CliRun badMaker = testing::RunProgramCapturing(testing::ToolFolder() + "make-dvdvr", {"--bogus"});
  EXPECT_EQ(badMaker.status, 64);
}

}  // namespace
}  // namespace kestrel
