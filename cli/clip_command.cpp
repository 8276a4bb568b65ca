// kestrel-cli clip: the preview clip of the cut range dialog's play buttons:
// whole VOBUs copied from a sector into TMP1.MPG (TMP2.MPG while TMP1.MPG is
// held open) in the work folder, optionally played.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/process_state.h"
#include "cli/commands.h"
#include "cli/preview_arguments.h"
#include "cli/recording_input.h"
#include "core/text.h"
#include "dvdvr/input_file_set.h"
#include "platform/console_ui.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "preview/preview_clip.h"

namespace kestrel::cli {
namespace {

struct ClipOptions {
  PreviewArguments common;
  bool play = false;
  bool oneVobu = false;
  std::optional<int32_t> playTimeIndex;
  std::string player;
};

// The play time list: 0.5 seconds, then 1 to 20 seconds.
std::optional<int32_t> PlayTimeIndexOfSeconds(std::string_view seconds) {
  if (seconds == "0.5") return 0;
  const std::optional<int32_t> whole = ParseSectorWord(seconds);
  if (!whole || *whole < 1 || *whole > 20) return std::nullopt;
  return *whole;
}

OwnOption ReadClipOption(std::span<char* const> args, size_t& i, ClipOptions& options) {
  const std::string_view w = args[i];
  if (w == "--play") {
    options.play = true;
  } else if (w == "--one-vobu") {
    options.oneVobu = true;
  } else if (w == "--seconds") {
    const char* v = OptionValue("clip", args, i, "a value");
    if (!v) return OwnOption::Refused;
    options.playTimeIndex = PlayTimeIndexOfSeconds(v);
    if (!options.playTimeIndex) {
      std::fprintf(stderr, "kestrel-cli clip: --seconds takes 0.5 or 1 to 20, not '%s'\n",
                   platform::TerminalText(v).c_str());
      return OwnOption::Refused;
    }
  } else if (w == "--play-time-index") {
    const char* v = OptionValue("clip", args, i, "a value");
    if (!v) return OwnOption::Refused;
    options.playTimeIndex = ParseSectorWord(v);
    if (!options.playTimeIndex || *options.playTimeIndex > 20) {
      std::fprintf(stderr, "kestrel-cli clip: --play-time-index takes 0 to 20, not '%s'\n",
                   platform::TerminalText(v).c_str());
      return OwnOption::Refused;
    }
  } else if (w == "--player") {
    const char* v = OptionValue("clip", args, i, "a value");
    if (!v) return OwnOption::Refused;
    options.player = v;
  } else {
    return OwnOption::NotOurs;
  }
  return OwnOption::Taken;
}

bool ParseClipArguments(std::span<char* const> args, ClipOptions& options) {
  return ParsePreviewArguments(
      "clip", args, [&options](std::span<char* const> a, size_t& i) { return ReadClipOption(a, i, options); },
      options.common);
}

}  // namespace

void PrintClipUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrel-cli clip [%s] [--seconds N|--play-time-index I|--one-vobu]\n"
               "                        [--play] [--player PATH] INPUT SECTOR\n"
               "\n"
               "Writes the preview clip that the cut range dialog plays: whole VOBUs of the\n"
               "input, unchanged, from the first VOBU start at or after SECTOR, into TMP1.MPG\n"
               "in the work folder (TMP2.MPG while a player still holds TMP1.MPG open), and\n"
               "prints the clip's path.\n"
               "\n"
               "  INPUT                 a VRO file, the first piece of a split VRO, a disc\n"
               "                        image piece (sectors then count over the image), or a\n"
               "                        folder holding one of them (a disc's root, DVD_RTAV),\n"
               "                        or a UDF image of a disc or the drive (/dev/sr0)\n"
               "  SECTOR                a sector of the input, counted from 0 over all files;\n"
               "                        one beyond the input means its last sector\n"
               "  --seconds N           play time 0.5 or 1 to 20 seconds: two VOBUs a second\n"
               "                        (default 5 seconds, 10 VOBUs)\n"
               "  --play-time-index I   the same as the index 0 to 20 of the play time list\n"
               "  --one-vobu            exactly one VOBU (the dialog's >> button)\n"
               "  --play                start the player on the clip, without waiting for it\n"
               "  --player PATH         the player program (default: the desktop's opener,\n"
               "                        xdg-open); it gets the clip path as its one argument\n"
               "  %-21s also read the numbered files that follow INPUT\n"
               "  %-21s show this text\n"
               "\n"
               "Exit status: 0 when a clip with at least one VOBU was written (and, with\n"
               "--play, the player started), 1 otherwise (the reason is shown on standard\n"
               "error), 64 for a command line that was not understood.\n",
               kOptionFollowingFiles.data(), kOptionFollowingFiles.data(), kOptionHelp.data());
}

int RunClipCommand(std::span<char* const> args, platform::Language language) {
  ClipOptions options;
  const bool understood = ParseClipArguments(args, options);
  int32_t sector = 0;
  if (const std::optional<int> exit = ExitBeforePreview("clip", understood, options.common, PrintClipUsage, sector)) {
    return *exit;
  }

  bool discImage = false;  // the sectors of an image are counted over the whole image
  if (const auto found = TakeRecordingFromFolder("clip", options.common.input, options.common.followingFiles,
                                                 discImage, stderr);
      found && !HoldsRecording(*found)) {
    return kExitFailed;
  }
  if (!options.common.followingFiles) SayUnreadFollowingFile("clip", options.common.input, stderr);

  platform::ConsoleUserInterface ui(platform::ConsoleOptionsIn(language));
  ProgramPaths paths;
  paths.programFolder = platform::ProgramFolder();
  paths.workFolder = platform::WorkFolder(paths.programFolder);
  ProcessState state(ui, paths);
  if (!SetPath(state.settings.inputPath, options.common.input) ||
      !SetPath(state.settings.playerPath, options.player.empty() ? platform::DefaultPlayerPath() : options.player)) {
    std::fprintf(stderr, "kestrel-cli clip: a path is longer than %zu bytes\n", kPathBytes - 1);
    return kExitUsage;
  }
  if (options.playTimeIndex) state.settings.playTimeIndex = *options.playTimeIndex;
  if (const int opened = OpenPreviewInput("clip", options.common.followingFiles, state); opened != kExitOk) {
    return opened;
  }

  const FilePosition at = MapAbsoluteSector(state.inputFiles, LimitToSet(state.inputFiles, sector));
  if (WritePreviewClip(state.ui, state.inputFiles, state.paths.workFolder, state.settings.playTimeIndex, state.clip,
                       at, options.oneVobu) != kClipWritten) {
    return kExitFailed;
  }
  // An empty clip (no VOBU start at or after the sector; the writer has said
  // so) is no clip: its path is not printed, nor played.
  const auto clipFile = platform::LookUpPath(state.clip.clipPath.c_str());
  if (!clipFile || clipFile->size == 0) return kExitFailed;
  std::printf("%s\n", platform::TerminalText(state.clip.clipPath).c_str());
  std::fflush(stdout);
  if (options.play) {
    const std::vector<std::string> command =
        BuildPlayerCommand(PathText(state.settings.playerPath), state.clip.clipPath);
    if (command.empty() || !platform::SpawnDetached(command)) {
      std::fprintf(stderr, "kestrel-cli clip: the player %s could not be started\n",
                   platform::TerminalText(PathText(state.settings.playerPath)).c_str());
      return kExitFailed;
    }
  }
  return kExitOk;
}

}  // namespace kestrel::cli
