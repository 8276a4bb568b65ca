// Makes DVD-VR recordings for tests and samples: encodes each recording as
// an MPEG-2 program stream with ffmpeg, joins them into one VRO, writes the
// management information, and optionally splits the VRO into numbered
// pieces, damages sectors, or lays everything out as a split disc image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dvdvr/recorder_programs.h"

namespace kestrel::tools {

// One recording: its length and its chapter marks (seconds from its first
// picture). Empty attribute fields take the maker's defaults.
struct RecordingPlan {
  double seconds = 3.0;
  std::vector<double> chapters;
  // "720x480", "352x480", "352x240" (29.97 fps); "720x576", "352x576",
  // "352x288" (25 fps)
  std::string size;
  std::string scan;   // "progressive", "interlaced"
  std::string audio;  // "ac3", "mp2", "lpcm", "none"
  // A step of both clocks at a VOBU start: with `idleSeconds` the
  // multiplexer waits (the pack clock steps forward, the presentation times
  // run on); with `pauseSeconds` the recording pauses (both step).
  double idleSeconds = 0;
  double pauseSeconds = 0;
  int stepAtVobu = 1;  // the VOBU (counted from 0) at whose start the step lies
  // What VR_MANGR.IFO tells of the recording: its name (UTF-8, written in
  // Shift-JIS) and when it was recorded.
  std::string name;
  std::optional<RecordingTime> recorded;
};

enum class IfoPlace { kDefault, kBeside, kImage, kBoth, kNone };

struct MakerOptions {
  std::string outFolder;
  std::vector<RecordingPlan> recordings;

  // Defaults for every recording.
  std::string size = "720x480";
  std::string scan = "progressive";
  std::string audio = "ac3";
  std::string aspect = "4:3";
  int videoKbps = 1500;
  int gopFrames = 15;
  // "dvd": a navigation pack (private stream 2) at every VOBU start;
  // "vob": VOBU starts carry audio or video right after the system header.
  std::string mux = "dvd";
  uint32_t seed = 1;
  std::string ffmpeg = "ffmpeg";

  std::string vroName = "VR_MOVIE.VRO";
  bool keepVro = false;  // write the whole VRO also when pieces or an image are made

  IfoPlace ifo = IfoPlace::kDefault;  // beside the VRO, or inside the image when one is made
  int programCount = 1;
  uint32_t tableOffset = 0x800;
  bool entryPointAtStart = false;  // list the cell start as its first entry point

  std::vector<int64_t> damagedSectors;  // sectors of the VRO overwritten with garbage

  // VRO pieces: first sectors of pieces 2, 3, ... or a number of equal pieces.
  std::vector<int64_t> splitAt;
  int pieces = 0;
  std::string pieceName = "VR_MOVIE.VR1";

  // Disc image (made when imageName is not empty).
  std::string imageName;
  int64_t imageIfoAt = 16;     // non-pack sectors in front of the management information
  int64_t imageGap = 8;        // non-pack sectors between it and the first pack
  int64_t imageTail = 4;       // non-pack sectors after the last pack
  std::vector<std::pair<int64_t, int64_t>> imageInserts;  // {VRO sector, count} of non-pack runs
  std::vector<int64_t> imageSplitAt;  // image sectors where pieces 2, 3, ... begin
  int imagePieces = 0;
};

struct MadeFile {
  std::string path;
  int64_t sectors = 0;  // bytes / 2048 for the management information
};

struct MadeRecordingPart {
  int64_t firstSector = 0;  // in the VRO
  int64_t sectors = 0;
  uint64_t firstScr = 0;
  uint64_t firstVideoPts = 0;
  std::vector<uint32_t> entryPointTimes;  // as written to the management information
};

struct MakerResult {
  std::optional<MadeFile> vro;
  std::optional<MadeFile> ifo;
  std::vector<MadeFile> pieces;
  std::vector<MadeFile> imagePieces;
  std::vector<MadeRecordingPart> recordings;
  int64_t vroSectors = 0;
  int64_t imageIfoSector = -1;  // where the management information starts in the image
};

// The frame rate of a picture size: "25" for 576 or 288 lines, else "30000/1001".
std::string FrameRateOfSize(const std::string& size);

// Adds `ticks` to the clocks of every pack of `stream` from sector
// `fromSector` on: with `packClock` to its SCR, with `presentation` to every
// PTS and DTS of its packets.
void StepClocks(std::vector<uint8_t>& stream, size_t fromSector, uint64_t ticks, bool packClock,
                bool presentation);

// The ffmpeg command that encodes recording `index` to standard output.
std::vector<std::string> FfmpegArguments(const MakerOptions& options, const RecordingPlan& plan, int index);

// The name `index` places after `first` by raising its last character.
std::string PieceName(const std::string& first, int index);

// Sector boundaries [b0 = 0, b1, ..., bn = total] of a split.
std::vector<int64_t> PieceBounds(int64_t totalSectors, const std::vector<int64_t>& splitAt, int pieces);

// A sector that is not a pack: deterministic bytes that start neither with
// a pack start code nor with the management information's identifier.
std::vector<uint8_t> GarbageSector(uint32_t seed, int64_t index);

// Makes everything in options.outFolder. 0 on success; on failure 1 with a
// reason in `error`.
int MakeDvdvr(const MakerOptions& options, MakerResult& result, std::string& error);

// Parses the command line (argv without the program name). 0 on success;
// 1 with a reason in `error`; 2 when help was asked for.
int ParseMakerArguments(const std::vector<std::string>& args, MakerOptions& options, std::string& error);

// The report printed on standard output: one line per file and recording.
std::string DescribeResult(const MakerResult& result);

}  // namespace kestrel::tools
