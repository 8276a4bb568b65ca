// kestrel-cli frame: the preview picture at a cut point, as the trim dialog
// shows it: the VOBU located at, before or after a sector, its first picture
// decoded into the 360 x 240 preview bitmap and written as a BMP file, and
// the VOBU's sector and time printed.
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/process_state.h"
#include "cli/commands.h"
#include "cli/preview_arguments.h"
#include "cli/recording_input.h"
#include "conversion/conversion_driver.h"
#include "dvdvr/input_file_set.h"
#include "platform/console_ui.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "preview/bitmap_file.h"
#include "preview/frame_grabber.h"
#include "preview/frame_store.h"
#include "preview/mpeg2_decoder.h"

namespace kestrel::cli {

namespace {

enum class Direction { AtOrAfter, Before, After };

struct FrameOptions {
  PreviewArguments common;
  Direction direction = Direction::AtOrAfter;
  std::string picture;
  bool force = false;  // an existing picture file may be replaced
};

OwnOption ReadFrameOption(std::span<char* const> args, size_t& i, FrameOptions& options) {
  const std::string_view w = args[i];
  if (w == "--at-or-after") {
    options.direction = Direction::AtOrAfter;
  } else if (w == "--before") {
    options.direction = Direction::Before;
  } else if (w == "--after") {
    options.direction = Direction::After;
  } else if (w == "-f" || w == "--force") {
    options.force = true;
  } else if (w == "-o" || w == "--output") {
    const char* v = OptionValue("frame", args, i, "a file name");
    if (!v) return OwnOption::Refused;
    options.picture = v;
  } else {
    return OwnOption::NotOurs;
  }
  return OwnOption::Taken;
}

bool ParseFrameArguments(std::span<char* const> args, FrameOptions& options) {
  if (!ParsePreviewArguments(
          "frame", args, [&options](std::span<char* const> a, size_t& i) { return ReadFrameOption(a, i, options); },
          options.common)) {
    return false;
  }
  if (options.common.help) return true;
  if (options.picture.empty()) {
    std::fprintf(stderr, "kestrel-cli frame: no picture file given (-o PICTURE.bmp)\n");
    return false;
  }
  return true;
}

// Locates as the trim dialog's buttons do: "-1" falls back to the first VOBU
// when there is none before, "+1" to the VOBU at or after the sector.
int Locate(ProcessState& state, Direction direction, int32_t sector, FilePosition& continuation) {
  const InputFileSet& set = state.inputFiles;
  switch (direction) {
    case Direction::Before:
      if (const int r = LocatePreviousVobu(set, state.locator, sector, LocateStart, continuation); r != 2) return r;
      return LocateVobuAtOrAfter(set, state.locator, 0, LocateStart, continuation);
    case Direction::After:
      if (LocateNextVobu(set, state.locator, sector, LocateStart, continuation) == 0) return 0;
      return LocateVobuAtOrAfter(set, state.locator, sector, LocateStart, continuation);
    case Direction::AtOrAfter:
      break;
  }
  return LocateVobuAtOrAfter(set, state.locator, sector, LocateStart, continuation);
}

// A picture file is never written over a file of the recording (the
// input, its pieces, its management files, whatever the name it is given
// by), and over another existing file only with --force. False, the
// reason shown, when it may not be written.
bool MayWritePicture(const FrameOptions& options, const ConversionSettings& settings) {
  const char* picture = options.picture.c_str();
  if (!platform::LookUpPath(picture) && !platform::IdentityOfPath(picture, false)) return true;
  if (IsOneOfFiles(options.picture, RecordingFileIdentities(settings))) {
    std::fprintf(stderr, "kestrel-cli frame: %s is a file of the recording and is never written over\n",
                 platform::TerminalText(options.picture).c_str());
    return false;
  }
  // What --force cannot replace is said as such, not offered to --force.
  const auto self = platform::IdentityOfPath(picture, false);
  const auto target = platform::IdentityOfPath(picture, true);
  const auto entry = platform::LookUpPath(picture);
  const char* kind = nullptr;
  if (self && (!target || *self != *target)) {
    kind = "is a symbolic link, and a picture is never written through one";
  } else if (entry && entry->IsFolder()) {
    kind = "is a folder";
  } else if (entry && !entry->IsRegularFile()) {
    kind = "is no regular file";
  }
  if (kind != nullptr) {
    std::fprintf(stderr, "kestrel-cli frame: %s %s; name a file for the picture\n",
                 platform::TerminalText(options.picture).c_str(), kind);
    return false;
  }
  if (!options.force) {
    std::fprintf(stderr, "kestrel-cli frame: %s already exists and stays as it is (--force replaces it)\n",
                 platform::TerminalText(options.picture).c_str());
    return false;
  }
  return true;
}

// `pattern` with its "%s" fields filled by `values` in order.
std::string Filled(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text(pattern);
  size_t from = 0;
  for (const std::string_view value : values) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

// The message for a picture that could not be written, naming what stood
// in the way; empty when it was written.
std::string PictureWriteMessage(platform::FileWriteOutcome outcome, const std::string& picture, bool replacing) {
  if (outcome == platform::FileWriteOutcome::Written) return {};
  const size_t slash = picture.rfind(platform::kPathSeparator);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : picture.substr(0, slash);
  const std::string obstacle = WriteObstacleText(outcome, folder);
  std::string text = obstacle.empty() ? Filled("画像ファイル %s の書き込みでエラーが発生しました.", {picture})
                                      : Filled("画像ファイル %s が書き込めません", {picture}) + "（" + obstacle + "）.";
  // A replacement that failed never touched the old picture.
  if (replacing) text += "\n元のファイルはそのままです.";
  return text;
}

// Writes the picture file; false, the reason shown, when it could not be.
bool WritePicture(const std::string& picture, const std::vector<uint8_t>& file, platform::UserInterface& ui) {
  const bool replacing = platform::LookUpPath(picture.c_str()).has_value();
  const std::string message =
      PictureWriteMessage(platform::WriteFileReplacing(picture.c_str(), file.data(), file.size()), picture, replacing);
  if (message.empty()) return true;
  platform::ShowError(ui, message);
  return false;
}

}  // namespace

void PrintFrameUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrel-cli frame [%s] [--at-or-after|--before|--after] [--force] INPUT SECTOR\n"
               "                        -o PICTURE.bmp\n"
               "\n"
               "Decodes the picture that the cut range dialog shows for SECTOR: the first\n"
               "picture of the VOBU that starts at or after SECTOR (or the one before it,\n"
               "or the one after the VOBU at it), as a 360 x 240 24-bit BMP file. Prints\n"
               "the VOBU's sector and the time of its first pack.\n"
               "\n"
               "  INPUT              a VRO file, the first piece of a split VRO, a disc\n"
               "                     image piece (sectors then count over the image), or a\n"
               "                     folder holding one of them (a disc's root, DVD_RTAV),\n"
               "                     or a UDF image of a disc or the drive (/dev/sr0)\n"
               "  SECTOR             a sector of the input, counted from 0 over all its files;\n"
               "                     one beyond the input means its last sector\n"
               "  -o PICTURE.bmp     where the picture goes: a new file, or with --force\n"
               "                     (-f) an existing one replaced once the new picture\n"
               "                     is complete (a failed write keeps it); never a file\n"
               "                     of the recording\n"
               "  --at-or-after      the VOBU at or after SECTOR (the default)\n"
               "  --before           the VOBU before SECTOR (the first one when there is none)\n"
               "  --after            the VOBU after SECTOR (the one at SECTOR when there is none)\n"
               "  %-18s also read the numbered files that follow INPUT\n"
               "  %-18s show this text\n"
               "\n"
               "Exit status: 0 when the picture was decoded, 1 when the input could not be\n"
               "read or decoded (the reason is shown on standard error; the picture file\n"
               "then holds what the decoder left) or PICTURE may not be written, 64 for a\n"
               "command line that was not understood.\n",
               kOptionFollowingFiles.data(), kOptionFollowingFiles.data(), kOptionHelp.data());
}

int RunFrameCommand(std::span<char* const> args, platform::Language language) {
  FrameOptions options;
  const bool understood = ParseFrameArguments(args, options);
  int32_t sector = 0;
  if (const std::optional<int> exit = ExitBeforePreview("frame", understood, options.common, PrintFrameUsage, sector)) {
    return *exit;
  }

  bool discImage = false;  // the sectors of an image are counted over the whole image
  if (const auto found = TakeRecordingFromFolder("frame", options.common.input, options.common.followingFiles,
                                                 discImage, stderr);
      found && !HoldsRecording(*found)) {
    return kExitFailed;
  }
  if (!options.common.followingFiles) SayUnreadFollowingFile("frame", options.common.input, stderr);

  platform::ConsoleUserInterface ui(platform::ConsoleOptionsIn(language));
  ProgramPaths paths;
  paths.programFolder = platform::ProgramFolder();
  ProcessState state(ui, paths);
  if (!SetPath(state.settings.inputPath, options.common.input)) {
    std::fprintf(stderr, "kestrel-cli frame: INPUT is longer than %zu bytes\n", kPathBytes - 1);
    return kExitUsage;
  }
  if (const int opened = OpenPreviewInput("frame", options.common.followingFiles, state); opened != kExitOk) {
    return opened;
  }

  if (!MayWritePicture(options, state.settings)) return kExitFailed;

  FilePosition continuation;
  if (Locate(state, options.direction, LimitToSet(state.inputFiles, sector), continuation) != 0) {
    std::fprintf(stderr, "kestrel-cli frame: the input could not be read near sector %" PRId32 "\n", sector);
    return kExitFailed;
  }
  PreviewBitmap bitmap;
  PreviewDecoderState& preview = PreviewState(state);
  preview.frames.bitmapTarget = &bitmap;
  const int grabbed = GrabFrame(state.ui, state.inputFiles, state.locator, preview, state.grabber, continuation);
  preview.frames.bitmapTarget = nullptr;

  const std::vector<uint8_t> file = EncodeBitmapFile(bitmap);
  if (!WritePicture(options.picture, file, state.ui)) return kExitFailed;
  std::printf("sector %" PRId32 "\ntime %s\n", state.locator.startPosition, state.grabber.timeText.c_str());
  if (grabbed == kGrabDecodeFailed && preview.decoder.errorCode == kErrorPictureTooSmall) {
    std::fprintf(stderr, "kestrel-cli frame: pictures of 240 lines or fewer are not shown\n");
    return kExitFailed;
  }
  if (grabbed != kGrabFinished) return kExitFailed;
  // A picture is complete (and converted) only when the next one begins.
  if (preview.decoder.state != kDecoderPictureComplete) {
    std::fprintf(stderr, "kestrel-cli frame: no complete picture follows the VOBU start\n");
    return kExitFailed;
  }
  // Only an I picture after a sequence header is shown as it is: without the
  // header nothing is decoded, and a P or B picture would be drawn on
  // references this grab never decoded. A stream without navigation packs
  // has VOBUs at its system headers, which need not begin a GOP.
  const Mpeg2PictureDecoder& decoder = preview.decoder;
  if (decoder.mbColumns == 0 || decoder.picture.pictureCodingType != kPictureTypeI) {
    std::fprintf(stderr,
                 "kestrel-cli frame: the VOBU at sector %" PRId32 " does not begin with a sequence header and an I "
                 "picture, so it has no picture of its own to show\n",
                 state.locator.startPosition);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kestrel::cli
