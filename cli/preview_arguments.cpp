#include "cli/preview_arguments.h"

#include <cstdio>
#include <limits>

#include "platform/console_ui.h"
#include "platform/ui.h"

namespace kestrel::cli {

bool ParsePreviewArguments(const char* command, std::span<char* const> args, const OwnOptionReader& readOwnOption,
                           PreviewArguments& arguments) {
  bool optionsEnded = false;
  int positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view w = args[i];
    if (!optionsEnded && w == kOptionFollowingFiles) {
      arguments.followingFiles = true;
      continue;
    }
    if (!optionsEnded) {
      const OwnOption own = readOwnOption(args, i);
      if (own == OwnOption::Refused) return false;
      if (own == OwnOption::Taken) continue;
    }
    if (!optionsEnded && (w == kOptionHelp || w == "-h")) {
      arguments.help = true;
    } else if (!optionsEnded && w == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && w.size() > 1 && w[0] == '-') {
      std::fprintf(stderr, "kestrel-cli %s: unknown option '%s'\n", command, platform::TerminalText(args[i]).c_str());
      return false;
    } else if (positional == 0) {
      arguments.input = w;
      ++positional;
    } else if (positional == 1) {
      arguments.sector = w;
      ++positional;
    } else {
      std::fprintf(stderr, "kestrel-cli %s: more than INPUT and SECTOR given\n", command);
      return false;
    }
  }
  if (arguments.help) return true;
  if (positional != 2) {
    std::fprintf(stderr, "kestrel-cli %s: INPUT and SECTOR are needed\n", command);
    return false;
  }
  return true;
}

const char* OptionValue(const char* command, std::span<char* const> args, size_t& i, const char* what) {
  if (i + 1 >= args.size()) {
    std::fprintf(stderr, "kestrel-cli %s: %s needs %s\n", command, platform::TerminalText(args[i]).c_str(), what);
    return nullptr;
  }
  return args[++i];
}

std::optional<int32_t> ParseSectorWord(std::string_view word) {
  if (word.empty() || word.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int> ExitBeforePreview(const char* command, bool understood, const PreviewArguments& arguments,
                                     UsagePrinter printUsage, int32_t& sector) {
  if (const std::optional<int> exit = ExitBeforeStart(command, understood, arguments.help, printUsage)) return exit;
  const std::optional<int32_t> parsed = ParseSectorWord(arguments.sector);
  if (!parsed) {
    std::fprintf(stderr, "kestrel-cli %s: SECTOR must be a sector number, not '%s'\n", command,
                 platform::TerminalText(arguments.sector).c_str());
    PointToHelp(command);
    return kExitUsage;
  }
  sector = *parsed;
  return std::nullopt;
}

int32_t LimitToSet(const InputFileSet& set, int32_t sector) {
  if (sector >= set.totalSectors) sector = set.totalSectors - 1;
  return sector < 0 ? 0 : sector;
}

int OpenPreviewInput(const char* command, bool followingFiles, ProcessState& state) {
  state.settings.readFollowingFiles = followingFiles ? 1 : 0;
  OpenInputFileSet(state.inputFiles, state.settings.inputPath.data(), state.settings);
  if (state.inputFiles.fileCount == 0) {
    platform::ShowError(state.ui, kMessageInputMissing);
    return kExitFailed;
  }
  if (state.inputFiles.totalSectors == 0) {
    std::fprintf(stderr, "kestrel-cli %s: the input holds no sector\n", command);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kestrel::cli
