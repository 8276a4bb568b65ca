#include "authoring/presentation_clock.h"

#include <algorithm>
#include <cstddef>

#include "authoring/start_code_search.h"
#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"

namespace kestrel {
namespace {

// Start codes of the video stream (ISO/IEC 13818-2, 6.2) and how many bytes
// after each the clock reads.
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr int kPictureHeaderBytes = 2;   // temporal_reference, picture_coding_type
constexpr int kSequenceHeaderBytes = 4;  // sizes, aspect_ratio_information, frame_rate_code
constexpr int kExtensionBytes = 5;       // up to progressive_frame of the picture coding extension
constexpr uint8_t kSequenceExtensionId = 1;
constexpr uint8_t kPictureCodingExtensionId = 8;
constexpr uint8_t kFramePicture = 3;  // picture_structure

// One field of each frame_rate_code (1..8) in eighths of a 90 kHz tick: half
// of 3753.75, 3750, 3600, 3003, 3000, 1800, 1501.5 and 1500 ticks a frame.
constexpr uint32_t kFieldEighths[9] = {0, 15015, 15000, 14400, 12012, 12000, 7200, 6006, 6000};

uint64_t FieldTicks(const PresentationClock& clock, uint64_t fields) { return fields * clock.fieldEighths / 8; }

// Fields shown in the current GOP before the picture with `reference`.
uint64_t FieldsBefore(const PresentationClock& clock, uint16_t reference) {
  uint64_t fields = 0;
  const size_t known = std::min<size_t>(reference, clock.fieldsByReference.size());
  for (size_t r = 0; r < known; ++r) fields += clock.fieldsByReference[r] != 0 ? clock.fieldsByReference[r] : 2;
  return fields + 2 * (reference - known);
}

// The end of the latest picture so far: of the VOBUs before, and of the open
// one's placed pictures.
bool LatestEnd(const PresentationClock& clock, uint64_t& end) {
  bool have = clock.haveEnd;
  end = clock.end;
  for (const CodedPicture& picture : clock.pictures) {
    if (!picture.placed) continue;
    const uint64_t pictureEnd = (picture.start + FieldTicks(clock, picture.fields)) & kPtsMask;
    if (!have || PtsDifference(pictureEnd, end) > 0) end = pictureEnd;
    have = true;
  }
  return have;
}

void PlaceGop(PresentationClock& clock, uint64_t start) {
  clock.gopPlaced = true;
  clock.gopStart = start;
  for (CodedPicture& picture : clock.pictures) {
    if (picture.placed || picture.gop != clock.gop) continue;
    picture.start = (start + FieldTicks(clock, FieldsBefore(clock, picture.temporalReference))) & kPtsMask;
    picture.placed = true;
  }
}

void TakePicture(PresentationClock& clock, uint16_t reference) {
  CodedPicture picture;
  picture.temporalReference = reference;
  picture.gop = clock.gop;
  const uint64_t before = FieldTicks(clock, FieldsBefore(clock, reference));
  bool hasPts = false;
  uint64_t pts = 0;
  if (clock.startCodeBeganBefore) {
    hasPts = clock.ptsCarried;
    pts = clock.carriedPts;
    if (clock.carriedIsPending) clock.ptsPending = false;
  } else {
    hasPts = clock.ptsPending;
    pts = clock.pendingPts;
    clock.ptsPending = false;
  }
  clock.ptsCarried = false;
  if (hasPts) {
    picture.start = pts;
    picture.placed = true;
    if (!clock.gopPlaced) PlaceGop(clock, (pts - before) & kPtsMask);
  } else {
    uint64_t latest = 0;
    if (!clock.gopPlaced && LatestEnd(clock, latest)) PlaceGop(clock, latest);
    if (clock.gopPlaced) {
      picture.start = (clock.gopStart + before) & kPtsMask;
      picture.placed = true;
    }
  }
  if (clock.fieldsByReference.size() <= reference) clock.fieldsByReference.resize(size_t{reference} + 1, 0);
  clock.fieldsByReference[reference] = picture.fields;
  clock.pictures.push_back(picture);
}

void TakeHeader(PresentationClock& clock) {
  const uint8_t* h = clock.header;
  switch (clock.headerCode) {
    case kPictureStartCode:
      TakePicture(clock, static_cast<uint16_t>((h[0] << 2) | (h[1] >> 6)));
      break;
    case kSequenceHeaderCode: {
      const uint8_t code = h[3] & 0x0F;
      if (code >= 1 && code <= 8) clock.fieldEighths = kFieldEighths[code];
      break;
    }
    case kExtensionStartCode: {
      const uint8_t id = h[0] >> 4;
      if (id == kSequenceExtensionId) {
        clock.progressiveSequence = ((h[1] >> 3) & 1) != 0;
      } else if (id == kPictureCodingExtensionId && !clock.pictures.empty()) {
        const uint8_t structure = h[2] & 0x03;
        const bool topFieldFirst = (h[3] >> 7) != 0;
        const bool repeatFirstField = ((h[3] >> 1) & 1) != 0;
        uint8_t fields = 2;
        if (structure != kFramePicture) {
          fields = 1;  // one field of a frame coded as two pictures
        } else if (repeatFirstField) {
          // A progressive sequence repeats the whole frame once or twice.
          fields = clock.progressiveSequence ? (topFieldFirst ? 6 : 4) : 3;
        }
        CodedPicture& picture = clock.pictures.back();
        picture.fields = fields;
        if (picture.gop == clock.gop && picture.temporalReference < clock.fieldsByReference.size()) {
          clock.fieldsByReference[picture.temporalReference] = fields;
        }
      }
      break;
    }
    default:
      break;
  }
  clock.headerWanted = 0;
}

void StartCode(PresentationClock& clock, uint8_t code) {
  clock.headerCode = code;
  clock.headerBytes = 0;
  switch (code) {
    case kPictureStartCode: clock.headerWanted = kPictureHeaderBytes; break;
    case kSequenceHeaderCode: clock.headerWanted = kSequenceHeaderBytes; break;
    case kExtensionStartCode: clock.headerWanted = kExtensionBytes; break;
    case kGroupStartCode:
      // temporal_reference counts from 0 again.
      clock.gop += 1;
      clock.gopPlaced = false;
      clock.fieldsByReference.clear();
      clock.headerWanted = 0;
      break;
    default: clock.headerWanted = 0; break;
  }
}

// Feeds the bytes [p, end) of the video elementary stream.
void ScanVideoBytes(PresentationClock& clock, const uint8_t* p, const uint8_t* end) {
  const uint8_t* const begin = p;
  while (p < end) {
    if (clock.prefixSeen) {
      clock.prefixSeen = false;
      StartCode(clock, *p++);
      clock.trailingZeros = 0;
      continue;
    }
    if (clock.headerWanted > 0) {
      const uint8_t b = *p++;
      clock.header[clock.headerBytes++] = b;
      clock.trailingZeros = b == 0 ? std::min(clock.trailingZeros + 1, 2) : 0;
      if (clock.headerBytes == clock.headerWanted) TakeHeader(clock);
      continue;
    }
    // Between headers: on to the next 00 00 01.
    const uint8_t* one = FindStartCodePrefix(p, end, clock.trailingZeros);
    if (one == end) {
      const ptrdiff_t n = end - p;
      if (n >= 2) {
        clock.trailingZeros = end[-1] != 0 ? 0 : (end[-2] != 0 ? 1 : 2);
      } else if (n == 1) {
        clock.trailingZeros = end[-1] != 0 ? 0 : std::min(clock.trailingZeros + 1, 2);
      }
      return;
    }
    p = one + 1;
    clock.trailingZeros = 0;
    clock.prefixSeen = true;
    clock.startCodeBeganBefore = one - 2 < begin;
  }
}

}  // namespace

void RestartPresentationClock(PresentationClock& clock) {
  clock.haveEnd = false;
  clock.gop += 1;
  clock.gopPlaced = false;
  clock.fieldsByReference.clear();
}

void AddPackToPresentationClock(PresentationClock& clock, const uint8_t* pack) {
  size_t at = pack_header::kBytes + (pack[pack_header::kStuffingLength] & 0x07);
  while (at + pes_packet::kFixedHeaderBytes <= kSectorBytes) {
    const uint8_t* pes = pack + at;
    if (pes[0] != 0x00 || pes[1] != 0x00 || pes[2] != 0x01) return;
    const uint8_t id = pes[pes_packet::kStreamId];
    if (id < 0xBC) return;  // not a PES packet
    const size_t length = GetBE16(pes + pes_packet::kPacketLength);
    const size_t packetEnd = std::min(kSectorBytes, at + 6 + length);
    if (id == pes_packet::kFirstVideoStream && (pes[pes_packet::kFlags] & 0xC0) == 0x80) {
      const size_t headerLength = pes[pes_packet::kHeaderDataLength];
      const size_t payload = at + pes_packet::kFixedHeaderBytes + headerLength;
      clock.ptsCarried = clock.ptsPending;
      clock.carriedPts = clock.pendingPts;
      clock.carriedIsPending = true;
      if ((pes[pes_packet::kPtsDtsFlags] & 0x80) != 0 && headerLength >= 5 &&
          at + pes_packet::kFixedHeaderBytes + 5 <= kSectorBytes) {
        clock.ptsPending = true;
        clock.pendingPts = ReadPesTimeStamp(pes + pes_packet::kFixedHeaderBytes);
        clock.carriedIsPending = false;
      }
      // A start code whose 00 00 01 ended the packet before began there.
      if (clock.prefixSeen) clock.startCodeBeganBefore = true;
      if (payload < packetEnd) ScanVideoBytes(clock, pack + payload, pack + packetEnd);
    }
    if (length == 0) return;
    at += 6 + length;
  }
}

VobuPresentation FinishVobuPresentation(PresentationClock& clock) {
  VobuPresentation result;
  for (const CodedPicture& picture : clock.pictures) {
    if (!picture.placed) continue;
    const uint64_t end = (picture.start + FieldTicks(clock, picture.fields)) & kPtsMask;
    if (result.pictures == 0 || PtsDifference(picture.start, result.start) < 0) result.start = picture.start;
    if (result.pictures == 0 || PtsDifference(end, result.end) > 0) result.end = end;
    result.pictures += 1;
  }
  result.hasPictures = result.pictures > 0;
  uint64_t latest = 0;
  if (LatestEnd(clock, latest)) {
    clock.haveEnd = true;
    clock.end = latest;
  }
  clock.pictures.clear();
  return result;
}

}  // namespace kestrel
