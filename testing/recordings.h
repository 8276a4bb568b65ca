// Real DVD-VR recordings for tests, made by the make-dvdvr tool (found in
// ToolFolder()). A RecordingRecipe lists what to make; MakeRecording runs the
// tool into a folder and reports the files it wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/run_program.h"

namespace kestrel::testing {

using tools::RunProgram;

struct RecordingPart {
  double seconds = 3.0;
  std::vector<double> chapters;  // seconds from the recording's first picture
  std::string size;              // empty: RecordingRecipe::size
  std::string scan;
  std::string audio;
  // At the start of VOBU `stepAtVobu`: the multiplexer idles (the pack clock
  // steps, the pictures run on), or the recording pauses (both step).
  double idleSeconds = 0;
  double pauseSeconds = 0;
  int stepAtVobu = 1;
  std::string name;  // its name in VR_MANGR.IFO (no ':')
  std::string date;  // when it was recorded, YYYY-MM-DDTHHMM
};

// A recording of `seconds` with chapter marks and the RecordingRecipe's attributes.
inline RecordingPart Part(double seconds, std::vector<double> chapters = {}) {
  RecordingPart part;
  part.seconds = seconds;
  part.chapters = std::move(chapters);
  return part;
}

struct RecordingRecipe {
  std::vector<RecordingPart> recordings = {RecordingPart{}};
  // "720x480", "352x480", "352x240" (29.97 fps); "720x576", "352x576", "352x288" (25 fps)
  std::string size = "720x480";
  std::string scan = "progressive";  // or "interlaced"
  std::string audio = "ac3";      // "ac3", "mp2", "lpcm", "none"
  std::string aspect = "4:3";     // or "16:9"
  std::string mux = "dvd";        // "vob": no navigation packs of its own
  int videoKbps = 1000;
  int gopFrames = 15;
  uint32_t seed = 1;

  std::string vroName = "VR_MOVIE.VRO";
  bool keepVro = false;
  std::string ifo;  // "beside", "image", "both", "none"; empty: the tool's default
  int programCount = 1;
  uint32_t tableOffset = 0x800;
  bool entryPointAtStart = false;

  std::vector<int64_t> damagedSectors;  // VRO sectors overwritten with garbage

  std::vector<int64_t> splitAt;  // VRO sectors where pieces 2, 3, ... begin
  int pieces = 0;                // or this many equal pieces
  std::string pieceName = "VR_MOVIE.VR1";

  std::string imageName;  // e.g. "DISC.I01"; empty: no disc image
  int64_t imageIfoAt = 16;
  int64_t imageGap = 8;
  int64_t imageTail = 4;
  std::vector<std::pair<int64_t, int64_t>> imageInserts;  // {VRO sector, non-pack sectors}
  std::vector<int64_t> imageSplitAt;
  int imagePieces = 0;
};

struct MadeFileInfo {
  std::string path;
  int64_t sectors = 0;
};

struct MadeRecordingInfo {
  int64_t firstSector = 0;  // in the VRO
  int64_t sectors = 0;
  uint64_t firstScr = 0;
  uint64_t firstVideoPts = 0;
  std::vector<uint32_t> entryPointTimes;  // as written to VR_MANGR.IFO
};

struct MadeRecording {
  std::string vro;  // empty when only pieces or an image were made
  std::string ifo;  // VR_MANGR.IFO beside the VRO, or empty
  std::vector<MadeFileInfo> pieces;
  std::vector<MadeFileInfo> imagePieces;
  std::vector<MadeRecordingInfo> recordings;
  int64_t totalSectors = 0;     // of the VRO
  int64_t imageIfoSector = -1;  // management information's sector in the image
};

// The tool's command line for `recipe` (without the program path).
std::vector<std::string> MakeDvdvrArguments(const RecordingRecipe& recipe, const std::string& folder);

// Runs make-dvdvr into `folder`; nothing when it fails.
std::optional<MadeRecording> MakeRecording(const RecordingRecipe& recipe, const std::string& folder);

// Marks the media packets (video, MPEG audio, private stream 1) of every pack
// from VRO sector `fromSector` on as scrambled (PES_scrambling_control '01'),
// as in a copy-protected recording; the payload stays as it was. Returns the
// packs changed, or -1 when the file cannot be read or written.
int64_t ScramblePacks(const std::string& path, int64_t fromSector = 0);

// How many pictures ffprobe decodes from sectors [from, to) of the program
// stream `stream`, written for it to `scratchPath`; -1 when ffprobe fails.
int PicturesInSectors(const std::string& stream, int64_t from, int64_t to, const std::string& scratchPath);

}  // namespace kestrel::testing
