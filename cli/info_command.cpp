// kestrel-cli info: what the program sees in a recording before it
// converts it: the input file set, the VOBUs and the kind of stream, and the
// cells of VR_MANGR.IFO with their entry point times.
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/process_state.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/program_list.h"
#include "cli/recording_input.h"
#include "core/conversion_state.h"
#include "core/time_code.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "dvdvr/stream_attributes.h"
#include "dvdvr/stream_kind.h"
#include "platform/console_ui.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace kestrel::cli {
namespace {

// Filled by ParseInfoArguments and then adjusted by RunInfoCommand: when INPUT is a folder, the
// input, following-files and disc-image settings used later are the ones left after the folder
// lookup.
struct InfoOptions {
  bool followingFiles = false;
  bool discImage = false;
  bool help = false;
  bool json = false;
  std::string input;
};

// False (with a word on stderr) when the command line is not understood.
bool ParseInfoArguments(std::span<char* const> args, InfoOptions& options) {
  // Set by "--"; from then on each word is taken as INPUT even when it begins with a dash, so a
  // file named "-x.vro" can be given as "-- -x.vro".
  bool optionsEnded = false;
  for (const char* word : args) {
    const std::string_view w = word;
    if (!optionsEnded && w == kOptionFollowingFiles) {
      options.followingFiles = true;
    } else if (!optionsEnded && w == kOptionDiscImage) {
      options.discImage = true;
    } else if (!optionsEnded && (w == kOptionHelp || w == "-h")) {
      options.help = true;
    } else if (!optionsEnded && w == "--json") {
      options.json = true;
    } else if (!optionsEnded && w == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && w.size() > 1 && w[0] == '-') {
      // A lone "-" does not come here, because the test asks for more than one character; it is
      // taken as INPUT instead.
      std::fprintf(stderr, "kestrel-cli info: unknown option '%s'\n", platform::TerminalText(word).c_str());
      return false;
    } else if (options.input.empty()) {
      options.input = w;
    } else {
      std::fprintf(stderr, "kestrel-cli info: more than one INPUT given\n");
      return false;
    }
  }
  // --help lifts only the need for an INPUT. An unknown option or a second INPUT has already been
  // refused in the loop, with or without --help.
  if (!options.help && options.input.empty()) {
    std::fprintf(stderr, "kestrel-cli info: no INPUT given\n");
    return false;
  }
  return true;
}

// What one pass over the input's sectors finds.
struct SectorCensus {
  // The scans below skip a sector that is no pack before they count anything else, so packSectors
  // never exceeds sectorsRead, and neither vobuStarts nor scrambledPacks exceeds packSectors.
  int64_t sectorsRead = 0;  // whole sectors read from all files
  int64_t packSectors = 0;  // of them, those that begin with a pack start code
  int64_t vobuStarts = 0;
  int64_t scrambledPacks = 0;  // copy-protected packs: the recording cannot be converted
  // From the first pack of the first file, as the conversion decides it;
  // empty when that file holds no pack.
  std::optional<bool> ownNavigationPacks;
};

// Reads every file of the set in 16 MiB blocks. A disc image's other
// sectors (file system, information files) are no part of the recording,
// and only its pack sectors can start a VOBU.
SectorCensus TakeSectorCensus(const InputFileSet& set, ChunkBuffer& chunk) {
  SectorCensus census;
  for (int f = 0; f < set.fileCount; ++f) {
    const platform::FileHandle file = OpenPieceAt(set, f, 0);
    // A piece that cannot be opened adds nothing to the counts and the pass goes on, so
    // sectorsRead can be smaller than the set's totalSectors. If it is the first piece,
    // ownNavigationPacks stays empty.
    if (file == platform::kInvalidHandle) continue;
    uint64_t pieceByte = 0;
    for (;;) {
      // pieceByte counts from the start of the piece, not of the file it lies in. The limit
      // matters when several pieces share one image file: a plain read of a full block could run
      // into bytes behind the piece.
      const size_t wanted = PieceReadLimit(set, f, pieceByte, ChunkBuffer::kBytes);
      const size_t got = platform::RawRead(chunk.data(), 1, wanted, file);
      pieceByte += got;
      // The division drops an incomplete sector at the end: a read of five sectors and 100 bytes
      // counts as five.
      const size_t sectors = got / kSectorBytes;
      for (size_t k = 0; k < sectors; ++k) {
        const uint8_t* sector = chunk.data() + k * kSectorBytes;
        if (!IsPackSector(sector)) continue;
        ++census.packSectors;
        if (IsVobuStart(sector)) ++census.vobuStarts;
        if (IsScrambledPack(sector)) ++census.scrambledPacks;
        // The optional is filled once and then left alone, so the first pack of piece 0 decides
        // for the whole set; packs of later pieces are never asked, even when piece 0 has none.
        if (f == 0 && !census.ownNavigationPacks) census.ownNavigationPacks = HasOwnNavigationPacks(sector);
      }
      census.sectorsRead += static_cast<int64_t>(sectors);
      // Tested after the block was counted, so the last, short block is included. With blocks of
      // 16 MiB, a piece of 40 MiB is read as 16, 16 and 8, and the 8 ends the loop.
      if (got < ChunkBuffer::kBytes) break;  // the end of the file or piece
    }
    platform::RawClose(file);
  }
  return census;
}

// The pieces of a UDF image lie in one image file, so its name is shown once and each piece is
// told apart by its byte offset. In the other case each piece is a file with a name of its own.
void PrintFileSet(const InputFileSet& set) {
  if (set.fromUdfImage) {
    std::printf("UDF image: %s holds DVD_RTAV/VR_MOVIE.VRO in %d piece%s\n",
                platform::TerminalText(set.fileNames[0].data()).c_str(), set.fileCount, set.fileCount == 1 ? "" : "s");
    for (int f = 0; f < set.fileCount; ++f) {
      std::printf("  from byte %" PRIu64 "  %" PRId32 " sectors\n", set.fileOffsets[f], set.sectorCounts[f]);
    }
    std::printf("total: %" PRId32 " sectors\n", set.totalSectors);
    return;
  }
  std::printf("files: %d\n", set.fileCount);
  for (int f = 0; f < set.fileCount; ++f) {
    std::printf("  %s  %" PRId32 " sectors\n", platform::TerminalText(set.fileNames[f].data()).c_str(),
                set.sectorCounts[f]);
  }
  std::printf("total: %" PRId32 " sectors\n", set.totalSectors);
}

// In a disc image sectors without a pack are expected, so both counts are shown, as in "900 of
// 1000 sectors read". In a VRO file they are an exception: 997 packs in 1000 sectors give a line
// saying 3, and equal counts give no line.
void PrintCensus(const SectorCensus& census, bool discImage) {
  if (discImage) {
    std::printf("pack sectors: %" PRId64 " of %" PRId64 " sectors read\n", census.packSectors,
                census.sectorsRead);
  } else if (census.packSectors != census.sectorsRead) {
    std::printf("sectors without a pack start code: %" PRId64 "\n", census.sectorsRead - census.packSectors);
  }
  std::printf("VOBUs: %" PRId64 "\n", census.vobuStarts);
  if (census.scrambledPacks > 0) {
    std::printf("protected: %" PRId64 " scrambled packs (CPRM): the recording cannot be converted\n",
                census.scrambledPacks);
  }
  // Three outcomes, not two: an empty optional means no pack was seen in the first piece, which
  // differs from a pack that showed no navigation packs. The test for empty has to come first,
  // since the next branch dereferences the value.
  if (!census.ownNavigationPacks) {
    std::printf("stream: no MPEG pack found\n");
  } else if (*census.ownNavigationPacks) {
    std::printf("stream: with its own navigation packs\n");
  } else {
    std::printf("stream: without navigation packs (a placeholder is made for every VOBU)\n");
  }
}

void PrintStreamAttributes(const StreamAttributes& a) {
  if (a.sequenceHeaderFound) {
    // The std::string copies give printf the terminating zero it needs for %s, and as temporaries
    // they live until the call has returned.
    std::printf("video: %" PRId32 "x%" PRId32 ", aspect %s, %s\n", a.pictureWidth, a.pictureHeight,
                std::string(AspectRatioName(a.aspectRatio)).c_str(),
                std::string(VideoStandardName(a.videoStandard)).c_str());
  } else {
    std::printf("video: no sequence header found\n");
  }
  // The sub-stream number is shown only for private stream 1, where several audio streams share
  // one stream id and only the sub-stream tells them apart.
  if (a.audio == AudioKind::None) {
    std::printf("audio: none found\n");
  } else if (a.audioStreamId == pes_packet::kPrivateStream1) {
    std::printf("audio: %s (private stream 1, sub-stream 0x%02X)\n", std::string(AudioKindName(a.audio)).c_str(),
                a.audioSubstreamId);
  } else {
    std::printf("audio: %s (stream 0x%02X)\n", std::string(AudioKindName(a.audio)).c_str(), a.audioStreamId);
  }
}

// Expects a RecordingInfo that ParseRecordingInfo accepted; the caller skips this otherwise. Cells
// are numbered from 1 in the text, while the arrays count from 0.
void PrintRecordingInfo(const RecordingInfo& info) {
  PrintPrograms(info.programs);
  std::printf("VR_MANGR.IFO: %d program%s, %d cell%s\n", info.programCount, info.programCount == 1 ? "" : "s",
              info.cellCount, info.cellCount == 1 ? "" : "s");
  for (int i = 0; i < info.cellCount; ++i) {
    std::printf("  cell %d: %d entry point%s\n", i + 1, info.entryCount[i], info.entryCount[i] == 1 ? "" : "s");
    for (int j = 0; j < info.entryCount[i]; ++j) {
      // Ticks run at 90 000 a second, so 8100000 is 90 seconds and is shown as 0:01:30.000 beside
      // the raw number.
      const uint32_t ticks = info.entryTimes[i][j];
      std::printf("    %10" PRIu32 "  %s\n", ticks, FormatTicks90k(ticks).c_str());
    }
  }
}

// Everything info found, for --json; what was not found is null.
struct InfoReport {
  // Points into the ProcessState of RunInfoCommand and owns nothing, so the report must not
  // outlive that state. Null when the folder held only management information.
  const InputFileSet* files = nullptr;
  std::optional<SectorCensus> census;
  std::optional<StreamAttributes> attributes;
  // Set only after the management information was parsed without error, so half-filled cells are
  // never printed.
  const RecordingInfo* recording = nullptr;
};

// Writes the object piece by piece to stdout, so nothing else may be printed there with --json;
// the caller sends its notices to stderr in that mode. Each member after the first brings its own
// leading comma, which lets a whole group be left out without breaking the syntax.
void PrintInfoJson(const InfoReport& r) {
  std::printf("{\"files\": ");
  if (r.files) {
    std::printf("[");
    for (int f = 0; f < r.files->fileCount; ++f) {
      std::printf("%s{%s, \"offset\": %" PRIu64 ", \"sectors\": %" PRId32 "}", f ? ", " : "",
                  JsonNameMembers("path", r.files->fileNames[f].data()).c_str(), r.files->fileOffsets[f],
                  r.files->sectorCounts[f]);
    }
    std::printf("], \"udfImage\": %s, \"totalSectors\": %" PRId32, r.files->fromUdfImage ? "true" : "false",
                r.files->totalSectors);
  } else {
    std::printf("null, \"totalSectors\": 0");
  }
  if (r.census) {
    // ownNavigationPacks keeps its three states here as null, true or false, and "protected" is
    // derived from the count: one scrambled pack is enough.
    std::printf(", \"sectorsRead\": %" PRId64 ", \"packSectors\": %" PRId64 ", \"vobus\": %" PRId64
                ", \"scrambledPacks\": %" PRId64 ", \"protected\": %s, \"ownNavigationPacks\": %s",
                r.census->sectorsRead, r.census->packSectors, r.census->vobuStarts, r.census->scrambledPacks,
                r.census->scrambledPacks > 0 ? "true" : "false",
                !r.census->ownNavigationPacks ? "null" : *r.census->ownNavigationPacks ? "true" : "false");
  }
  if (r.attributes) {
    const StreamAttributes& a = *r.attributes;
    if (a.sequenceHeaderFound) {
      // The quotes are part of the literals because null has to appear without them. A standard
      // that is known and is not 625/50 is written as 525/60.
      const char* standard = !a.videoStandard                                 ? "null"
                             : *a.videoStandard == VideoStandard::k625_50 ? "\"625/50\""
                                                                          : "\"525/60\"";
      std::printf(", \"video\": {\"width\": %" PRId32 ", \"height\": %" PRId32 ", \"aspect\": %s, \"standard\": %s}",
                  a.pictureWidth, a.pictureHeight, JsonString(AspectRatioName(a.aspectRatio)).c_str(), standard);
    } else {
      std::printf(", \"video\": null");
    }
    if (a.audio != AudioKind::None) {
      // Both ids are decimal, as JSON has no hexadecimal numbers: what the text output shows as
      // 0x80 appears here as 128.
      std::printf(", \"audio\": {\"format\": %s, \"streamId\": %d, \"substreamId\": %d}",
                  JsonString(AudioKindName(a.audio)).c_str(), a.audioStreamId, a.audioSubstreamId);
    } else {
      std::printf(", \"audio\": null");
    }
  }
  // The string made by ProgramsJson lives until the end of the whole statement, so its c_str() is
  // still valid while printf reads it.
  std::printf(", \"programs\": %s", r.recording ? ProgramsJson(r.recording->programs).c_str() : "null");
  std::printf(", \"cells\": ");
  if (r.recording) {
    std::printf("[");
    for (int i = 0; i < r.recording->cellCount; ++i) {
      std::printf("%s\n  {\"entryPoints\": [", i ? "," : "");
      for (int j = 0; j < r.recording->entryCount[i]; ++j) {
        std::printf("%s%" PRIu32, j ? ", " : "", r.recording->entryTimes[i][j]);
      }
      std::printf("]}");
    }
    std::printf("]");
  } else {
    std::printf("null");
  }
  std::printf("}\n");
}

}  // namespace

// The arguments must follow the order of the fields in the text: the first two fill the synopsis
// line, the other three the option column, padded to 18 characters to line up with the
// descriptions.
void PrintInfoUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: kestrel-cli info [%s] [%s] [--json] INPUT\n"
               "\n"
               "Shows what a conversion of INPUT would read: the input files with their\n"
               "sector counts, the number of VOBUs, whether the stream has navigation packs\n"
               "of its own, the picture size, aspect ratio and television system of its\n"
               "first sequence header and the kind of its first audio stream (what --aspect\n"
               "auto and --audio auto take), the recorder's programs of VR_MANGR.IFO (number,\n"
               "name, when recorded, length), and its cells with their entry\n"
               "point times (as stored, in 90 kHz ticks, and as h:mm:ss.sss). A copy-protected\n"
               "recording (CPRM: packs with their scrambling bits set) is said \"protected\".\n"
               "\n"
               "  INPUT              a VRO file (VR_MANGR.IFO beside it), the first piece\n"
               "                     of a split VRO, a disc image piece (*.I01 ...), or a\n"
               "                     folder: a disc's root, its DVD_RTAV folder, or a folder\n"
               "                     of image pieces (the files are found by their names,\n"
               "                     and pieces switch on the following files), or the disc\n"
               "                     as it is: a UDF image of it or the drive (/dev/sr0)\n"
               "  %-18s also read the numbered files that follow INPUT\n"
               "  %-18s INPUT is a disc image: only its pack sectors are the\n"
               "                     recording, and VR_MANGR.IFO is taken from beside it or\n"
               "                     from inside the image\n"
               "  --json             everything found as one JSON object (what was not\n"
               "                     found is null; the reasons still go to standard error)\n"
               "  %-18s show this text\n"
               "\n"
               "Exit status: 0 when everything was read, 1 when the input or VR_MANGR.IFO\n"
               "could not be read (the reason is shown on standard error), 64 for a command\n"
               "line that was not understood.\n",
               kOptionFollowingFiles.data(), kOptionDiscImage.data(), kOptionFollowingFiles.data(),
               kOptionDiscImage.data(), kOptionHelp.data());
}

// Settles INPUT first, then scans the sectors, then parses the management information. Most
// failures after the scan do not end the run at once but are remembered for the exit status, so
// that as much as possible is still shown.
int RunInfoCommand(std::span<char* const> args, platform::Language language) {
  InfoOptions options;
  const bool understood = ParseInfoArguments(args, options);
  if (const std::optional<int> exit = ExitBeforeStart("info", understood, options.help, PrintInfoUsage)) return *exit;

  platform::ConsoleUserInterface ui(platform::ConsoleOptionsIn(language));
  // Nothing is written by this command: only the program folder is needed.
  ProgramPaths paths;
  paths.programFolder = platform::ProgramFolder();
  ProcessState state(ui, paths);

  // A folder stands for the recording in it; one that holds only the
  // management information still shows its cells.
  bool managementOnly = false;
  // Has to run before the path is stored and the settings are filled, because a folder is replaced
  // by the recording in it and image pieces switch on the following files. Its notices go to
  // stderr with --json to keep stdout a single object.
  if (const auto found = TakeRecordingFromFolder("info", options.input, options.followingFiles, options.discImage,
                                                 options.json ? stderr : stdout)) {
    if (found->kind == FolderRecording::Kind::None) return kExitFailed;
    managementOnly = found->kind == FolderRecording::Kind::ManagementOnly;
    // The folder and the name are joined as they are, with no separator added between them.
    if (managementOnly) options.input = found->folder + std::string(vr_mangr::kFileName);
  }
  if (!options.followingFiles) SayUnreadFollowingFile("info", options.input, stderr);
  if (!options.discImage) SayDiscImagePieceReadAsVro("info", options.input, stderr);
  if (!SetPath(state.settings.inputPath, options.input)) {
    std::fprintf(stderr, "kestrel-cli info: INPUT is longer than %zu bytes\n", kPathBytes - 1);
    return kExitUsage;
  }
  // These two must be set before OpenInputFileSet, which is handed the settings to decide what
  // belongs to the set.
  state.settings.readFollowingFiles = options.followingFiles ? 1 : 0;
  state.settings.fromDiscImage = options.discImage ? 1 : 0;

  InfoReport report;
  // Starts true when there is no VRO file at all and becomes true later when the files hold no
  // pack; either way the exit status is a failure even if the cells were read.
  bool noRecording = managementOnly;
  if (managementOnly) {
    if (!options.json) std::printf("files: no VRO file in this folder\n");
  } else {
    OpenInputFileSet(state.inputFiles, state.settings.inputPath.data(), state.settings);
    // Leaves before any report is printed, so with --json no object appears in this case.
    if (state.inputFiles.fileCount == 0) {
      platform::ShowError(state.ui, kMessageInputMissing);
      return kExitFailed;
    }
    report.files = &state.inputFiles;
    SayPiecesBeyondTheLast("info", state.inputFiles, stderr);
    // The scan, the attribute probe and the later parse use the same chunk buffer one after the
    // other, so nothing may keep a pointer into it from one step to the next.
    report.census = TakeSectorCensus(state.inputFiles, state.conversion.chunk);
    report.attributes = ProbeStreamAttributes(state.inputFiles, state.conversion.chunk);
    if (!options.json) {
      PrintFileSet(state.inputFiles);
      PrintCensus(*report.census, options.discImage);
      PrintStreamAttributes(*report.attributes);
    }
    // Does not return: VR_MANGR.IFO is still tried and the JSON object is still written. The flush
    // before the message keeps the order right when stdout and stderr go to the same place.
    if (report.census->packSectors == 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "kestrel-cli info: %s holds no MPEG pack: it is no recording\n",
                   platform::TerminalText(options.input).c_str());
      noRecording = true;
    }
  }
  std::fflush(stdout);

  RecordingInfo& recording = *state.recording;
  // Both counts are cleared before the parse, so the loops over programs and cells start from an
  // empty state.
  recording.programCount = 0;
  recording.cellCount = 0;
  const bool parsed = ParseRecordingInfo(recording, state.settings, state.conversion.chunk, state.ui) == 0;
  if (parsed) report.recording = &recording;
  if (options.json) {
    PrintInfoJson(report);
  } else if (parsed) {
    PrintRecordingInfo(recording);
  }
  // Without a recording there is nothing to convert: the cells alone are no success.
  return !parsed || noRecording ? kExitFailed : kExitOk;
}

}  // namespace kestrel::cli
