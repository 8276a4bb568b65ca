#include "dvdvr/video_standard.h"

#include <cstring>

#include "dvdvr/program_stream.h"

namespace kestrel {
namespace {

constexpr uint8_t kSequenceHeaderCode[4] = {0x00, 0x00, 0x01, 0xB3};
// The search begins behind the video packet's start code and length, and
// ends where a recorder's first packet of a GOP has put its headers.
constexpr size_t kSearchFrom = 18;
constexpr size_t kSearchEnd = 512;
constexpr uint8_t kFrameRate25 = 3;
constexpr uint8_t kFrameRate29_97 = 4;

}  // namespace

size_t FindSequenceHeader(const uint8_t* pack) {
  const uint8_t* pes = pack + pack_header::kBytes;
  if (!IsPackSector(pack) || pes[0] != 0x00 || pes[1] != 0x00 || pes[2] != 0x01 ||
      pes[pes_packet::kStreamId] != pes_packet::kFirstVideoStream) {
    return 0;
  }
  for (size_t k = kSearchFrom; k < kSearchEnd; ++k) {
    if (std::memcmp(pack + k, kSequenceHeaderCode, 4) == 0) return k;
  }
  return 0;
}

SequenceHeaderFields ReadSequenceHeader(const uint8_t* header) {
  SequenceHeaderFields fields;
  fields.width = header[4] * 16 + header[5] / 16;
  fields.height = (header[5] % 16) * 256 + header[6];
  fields.frameRateCode = header[7] & 0x0F;
  fields.aspectRatio = header[7] >> 4;
  return fields;
}

std::optional<VideoStandard> StandardOfSequenceHeader(const SequenceHeaderFields& fields) {
  if (fields.frameRateCode == kFrameRate25 && (fields.height == 576 || fields.height == 288)) {
    return VideoStandard::k625_50;
  }
  if (fields.frameRateCode == kFrameRate29_97 && (fields.height == 480 || fields.height == 240)) {
    return VideoStandard::k525_60;
  }
  return std::nullopt;
}

std::optional<SequenceHeaderFields> FirstSequenceHeader(const uint8_t* sectors, size_t sectorCount) {
  for (size_t i = 0; i < sectorCount; ++i) {
    const uint8_t* pack = sectors + i * kSectorBytes;
    if (const size_t k = FindSequenceHeader(pack)) return ReadSequenceHeader(pack + k);
  }
  return std::nullopt;
}

}  // namespace kestrel
