// Test helpers of the preview tests on recordings: recordings to grab from,
// their VOBU starts and pack clocks read straight from the bytes, and
// ffmpeg's decode of one VOBU's first picture (for ExpectedBitmap).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "preview/frame_store.h"
#include "preview/preview_test_support.h"
#include "testing/recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {

// The test helpers the recording tests use, by their short names.
using testing::ReadWholeFile;
using testing::ScriptedUserInterface;
using testing::TempFolder;
using testing::WriteWholeFile;

// The input file set of the recording at `path`.
inline InputFileSet SetOf(const std::string& path, bool followingFiles = false) {
  ConversionSettings settings;
  settings.readFollowingFiles = followingFiles ? 1 : 0;
  InputFileSet set;
  OpenInputFileSet(set, path.c_str(), settings);
  return set;
}

// A 720 x 480 recording of `seconds`, a VOBU every 15 frames.
inline testing::RecordingRecipe Recording720(double seconds) {
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(seconds)};
  recipe.size = "720x480";
  recipe.videoKbps = 2000;
  return recipe;
}

// Sectors of `stream` that begin with a pack header directly followed by a
// system header, in order.
inline std::vector<size_t> VobuStarts(const std::string& stream) {
  std::vector<size_t> starts;
  for (size_t s = 0; (s + 1) * kSectorBytes <= stream.size(); ++s) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data()) + s * kSectorBytes;
    if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && p[14] == 0 && p[15] == 0 && p[16] == 1 &&
        p[17] == 0xBB) {
      starts.push_back(s);
    }
  }
  return starts;
}

// The time text of a pack's SCR base, assembled from its bytes 4 to 8 as
// ISO/IEC 13818-1 lays them out: 3, 15 and 15 bits between marker bits.
inline std::string ExpectedTimeText(const uint8_t* pack) {
  const uint64_t scr = (uint64_t{pack[4]} >> 3 & 0x07) << 30 | (uint64_t{pack[4]} & 0x03) << 28 |
                       uint64_t{pack[5]} << 20 | (uint64_t{pack[6]} >> 3) << 15 | (uint64_t{pack[6]} & 0x03) << 13 |
                       uint64_t{pack[7]} << 5 | uint64_t{pack[8]} >> 3;
  const uint64_t s = scr & 0xFFFFFFFFu;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(s / 324000000),
                static_cast<int>(s / 5400000 % 60), static_cast<int>(s / 90000 % 60), static_cast<int>(s / 90 % 1000));
  return text;
}

// ffmpeg's decode of the first picture of VOBU `vobu` of `stream`, as planar
// 4:2:0: the stream from that VOBU on, whose closed GOP shows its I picture
// first.
inline bool DecodeFirstPicture(const testing::TempFolder& folder, const std::string& stream,
                               const std::vector<size_t>& starts, size_t vobu, Yuv420Frame& frame) {
  const size_t begin = starts[vobu] * kSectorBytes;
  const std::string one = folder.File("one_vobu.mpg");
  const std::string yuv = folder.File("one_vobu.yuv");
  if (!testing::WriteWholeFile(one, stream.substr(begin))) return false;
  std::string probe;
  if (testing::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", one},
                          &probe) != 0 ||
      std::sscanf(probe.c_str(), "%d,%d", &frame.width, &frame.height) != 2) {
    return false;
  }
  if (testing::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", one, "-map", "0:v:0", "-frames:v",
                           "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", yuv}) != 0) {
    return false;
  }
  frame.bytes = testing::ReadWholeFile(yuv);
  return frame.bytes.size() == static_cast<size_t>(frame.width) * frame.height * 3 / 2;
}

}  // namespace kestrel
