// The subcommands of the command-line front end. Each lives in its own file
// and is listed once in the table of kestrel_cli_main.cpp.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "platform/language.h"

namespace kestrel::cli {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed; its message was shown
inline constexpr int kExitUsage = 64;  // the command line was not understood (EX_USAGE)

// `args` holds the words after the subcommand's name; `language` is the
// one of the messages (the environment's, or the one --lang names).
using CommandRunner = int (*)(std::span<char* const> args, platform::Language language);
using UsagePrinter = void (*)(std::FILE* out);

struct Command {
  std::string_view name;
  std::string_view summary;  // one line for the overall usage text
  CommandRunner run;
  UsagePrinter printUsage;
};

// Option spellings shared by the subcommands that read a recording.
inline constexpr std::string_view kOptionFollowingFiles = "--following-files";
inline constexpr std::string_view kOptionDiscImage = "--disc-image";
inline constexpr std::string_view kOptionHelp = "--help";

// Shown by the subcommands that read a recording when its first file is not there.
inline constexpr std::string_view kMessageInputMissing = "入力ファイルが存在しません.";

// Says where the usage of `kestrel-cli COMMAND` is, after the one line that
// said what was not understood.
inline void PointToHelp(std::string_view command) {
  std::fprintf(stderr, "Try 'kestrel-cli %.*s --help'.\n", static_cast<int>(command.size()), command.data());
}

// The exit status of a command that ends with its command line: one not
// understood (its reason was shown; a pointer to --help follows) or one
// asking for help (the usage to standard output). Nothing when the command
// goes on.
inline std::optional<int> ExitBeforeStart(std::string_view command, bool understood, bool help,
                                          UsagePrinter printUsage) {
  if (!understood) {
    PointToHelp(command);
    return kExitUsage;
  }
  if (help) {
    printUsage(stdout);
    return kExitOk;
  }
  return std::nullopt;
}

// info: the input's files, VOBUs and stream kind, and the cells of its VR_MANGR.IFO.
int RunInfoCommand(std::span<char* const> args, platform::Language language);
void PrintInfoUsage(std::FILE* out);

// convert: the recording into a DVD-Video volume.
int RunConvertCommand(std::span<char* const> args, platform::Language language);
void PrintConvertUsage(std::FILE* out);

// plan: the titles, chapters and files that convert would make, writing nothing.
int RunPlanCommand(std::span<char* const> args, platform::Language language);
void PrintPlanUsage(std::FILE* out);

// frame: the preview picture at a sector, as a BMP file.
int RunFrameCommand(std::span<char* const> args, platform::Language language);
void PrintFrameUsage(std::FILE* out);

// clip: the preview clip from a sector, optionally played.
int RunClipCommand(std::span<char* const> args, platform::Language language);
void PrintClipUsage(std::FILE* out);

}  // namespace kestrel::cli
