// What every command of kestrel-cli (and make-dvdvr) does with a command line
// it does not understand, and --version.
#include <gtest/gtest.h>

#include <cctype>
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

namespace kestrel {
namespace {

// The options of a usage text: every word that begins with "--".
std::vector<std::string> OptionsOf(const std::string& usage) {
  std::vector<std::string> options;
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) ++end;
    if (end > at + 2) options.push_back(usage.substr(at, end - at));
    at = end - 2;
  }
  return options;
}

// As a manual page spells an option: each '-' as "\-".
std::string ManSpelling(const std::string& option) {
  std::string text;
  for (char c : option) text += c == '-' ? std::string("\\-") : std::string(1, c);
  return text;
}

// The manual pages name every option that the programs' usage texts name,
// and groff reads them without a warning.
TEST(ManualPageTest, PagesNameEveryOptionAndRenderCleanly) {
  const std::string source = KESTREL_SOURCE_DIR;
  const std::string cliPage = testing::ReadWholeFile(source + "/man/kestrel-cli.1");
  ASSERT_FALSE(cliPage.empty());
  for (const std::string command : {"convert", "plan", "info", "frame", "clip"}) {
    const CliRun help = RunCli({command, "--help"});
    ASSERT_EQ(help.status, 0);
    for (const std::string& option : OptionsOf(help.out)) {
      EXPECT_NE(cliPage.find(ManSpelling(option)), std::string::npos) << command << " " << option;
    }
    EXPECT_NE(cliPage.find(".SS " + command), std::string::npos) << command;
  }
  const std::string makerPage = testing::ReadWholeFile(source + "/man/make-dvdvr.1");
  const CliRun makerHelp = testing::RunProgramCapturing(testing::ToolFolder() + "make-dvdvr", {"--help"});
  for (const std::string& option : OptionsOf(makerHelp.out)) {
    EXPECT_NE(makerPage.find(ManSpelling(option)), std::string::npos) << "make-dvdvr " << option;
  }
  for (const char* page : {"kestrel-cli", "make-dvdvr", "kestrel"}) {
    std::string warnings;
    EXPECT_EQ(testing::RunProgram({"sh", "-c", "groff -man -Tutf8 -ww -z \"$1\" 2>&1", "sh",
                                   source + "/man/" + page + ".1"},
                                  &warnings),
              0);
    EXPECT_EQ(warnings, "") << page;
  }
}

}  // namespace
}  // namespace kestrel
