// The picture size and television system of a recording, as its MPEG-2
// sequence headers give them (ISO/IEC 13818-2, 6.2.2.1): 576 or 288 lines
// at 25 frames a second are 625/50, 480 or 240 lines at 29.97 are 525/60.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/conversion_state.h"

namespace kestrel {

struct SequenceHeaderFields {
  int32_t width = 0;          // horizontal_size_value
  int32_t height = 0;         // vertical_size_value
  uint8_t frameRateCode = 0;  // frame_rate_code: 3 = 25, 4 = 30000/1001
  uint8_t aspectRatio = 0;    // aspect_ratio_information: 2 = 4:3, 3 = 16:9
};

// Offset of the first sequence header start code (00 00 01 B3) in a pack
// that carries a packet of video stream 0xE0 right after its pack header,
// looked for at bytes 18..511; 0 when there is none. Reads at most the
// first 519 bytes of the 2048-byte sector.
size_t FindSequenceHeader(const uint8_t* pack);

// The fields of the sequence header whose start code is at `header` (reads
// its first 8 bytes).
SequenceHeaderFields ReadSequenceHeader(const uint8_t* header);

// 625/50 for 576 or 288 lines at 25 frames a second, 525/60 for 480 or 240
// lines at 29.97; nothing for any other combination.
std::optional<VideoStandard> StandardOfSequenceHeader(const SequenceHeaderFields& fields);

// The first sequence header in `sectorCount` whole 2048-byte sectors, looked
// for pack by pack as FindSequenceHeader does; nothing when none has one.
std::optional<SequenceHeaderFields> FirstSequenceHeader(const uint8_t* sectors, size_t sectorCount);

}  // namespace kestrel
