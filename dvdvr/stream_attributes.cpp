#include "dvdvr/stream_attributes.h"

#include <algorithm>

#include "core/byte_order.h"
#include "dvdvr/program_stream.h"
#include "dvdvr/video_standard.h"
#include "platform/files.h"

namespace kestrel {
namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kSystemHeaderId = 0xBB;
constexpr uint8_t kLastAudioStream = 0xDF;
// Sub-stream ids of private stream 1 (the first byte of its payload).
constexpr uint8_t kFirstAc3 = 0x80, kLastAc3 = 0x87;
constexpr uint8_t kFirstDts = 0x88, kLastDts = 0x8F;
constexpr uint8_t kFirstLpcm = 0xA0, kLastLpcm = 0xA7;
// Bytes of a sequence header from its start code on that hold the size and the aspect.
constexpr size_t kSequenceHeaderBytes = 8;

// A sequence header anywhere in a video packet's payload.
void ProbeVideoPayload(const uint8_t* p, size_t n, StreamAttributes& found) {
  for (size_t k = 0; k + kSequenceHeaderBytes <= n; ++k) {
    if (p[k] == 0x00 && p[k + 1] == 0x00 && p[k + 2] == 0x01 && p[k + 3] == kSequenceHeaderCode) {
      const SequenceHeaderFields fields = ReadSequenceHeader(p + k);
      found.sequenceHeaderFound = true;
      found.pictureWidth = fields.width;
      found.pictureHeight = fields.height;
      found.aspectRatio = fields.aspectRatio;
      found.videoStandard = StandardOfSequenceHeader(fields);
      return;
    }
  }
}

void ProbeAudioPacket(uint8_t id, const uint8_t* payload, size_t n, StreamAttributes& found) {
  if (id >= pes_packet::kFirstAudioStream && id <= kLastAudioStream) {
    found.audio = AudioKind::Mpeg;
    found.audioStreamId = id;
    return;
  }
  if (id != pes_packet::kPrivateStream1 || n == 0) return;
  const uint8_t sub = payload[0];
  AudioKind kind = AudioKind::None;  // sub-pictures and the like are no sound
  if (sub >= kFirstAc3 && sub <= kLastAc3) kind = AudioKind::Ac3;
  else if (sub >= kFirstLpcm && sub <= kLastLpcm) kind = AudioKind::Lpcm;
  else if (sub >= kFirstDts && sub <= kLastDts) kind = AudioKind::Other;
  if (kind == AudioKind::None) return;
  found.audio = kind;
  found.audioStreamId = id;
  found.audioSubstreamId = sub;
}

// The packets of one pack sector, each bounded by the sector.
void ProbePack(const uint8_t* s, StreamAttributes& found) {
  size_t p = pack_header::kBytes + (s[pack_header::kStuffingLength] & 0x07);
  while (p + pes_packet::kFixedHeaderBytes <= kSectorBytes) {
    if (s[p] != 0x00 || s[p + 1] != 0x00 || s[p + 2] != 0x01) return;
    const uint8_t id = s[p + pes_packet::kStreamId];
    const size_t end = std::min(kSectorBytes, p + 6 + GetBE16(s + p + pes_packet::kPacketLength));
    if (id != kSystemHeaderId && IsMediaStreamId(id)) {
      const size_t payload = p + pes_packet::kFixedHeaderBytes + s[p + pes_packet::kHeaderDataLength];
      if (payload < end) {
        if (id >= pes_packet::kFirstVideoStream) {
          if (!found.sequenceHeaderFound) ProbeVideoPayload(s + payload, end - payload, found);
        } else if (found.audio == AudioKind::None) {
          ProbeAudioPacket(id, s + payload, end - payload, found);
        }
      }
    }
    p = end;
  }
}

}  // namespace

void ProbeSectors(const uint8_t* sectors, size_t sectorCount, StreamAttributes& found) {
  for (size_t i = 0; i < sectorCount && !found.Complete(); ++i) {
    const uint8_t* s = sectors + i * kSectorBytes;
    if (IsPackSector(s)) ProbePack(s, found);
  }
}

StreamAttributes ProbeStreamAttributes(const InputFileSet& set, ChunkBuffer& chunk,
                                       const platform::WaitStep& betweenReads) {
  StreamAttributes found;
  size_t left = kProbeBytes;
  for (int f = 0; f < set.fileCount && left > 0 && !found.Complete(); ++f) {
    const platform::FileHandle file = OpenPieceAt(set, f, 0);
    if (file == platform::kInvalidHandle) break;
    uint64_t pieceByte = 0;
    // Small steps: the first VOBU usually holds both, and a disc reads slowly.
    constexpr size_t kStep = kSlowDrivePieceBytes;
    static_assert(kStep <= ChunkBuffer::kBytes);
    while (left > 0 && !found.Complete()) {
      if (betweenReads && !betweenReads()) {
        platform::RawClose(file);
        return found;
      }
      const size_t wanted = PieceReadLimit(set, f, pieceByte, std::min(left, kStep));
      const size_t got = platform::RawRead(chunk.data(), 1, wanted, file);
      pieceByte += got;
      ProbeSectors(chunk.data(), got / kSectorBytes, found);
      left -= std::min(left, got);
      if (got < wanted) break;
    }
    platform::RawClose(file);
  }
  return found;
}

std::optional<int32_t> DeclaredAudioFormatOf(AudioKind kind) {
  switch (kind) {
    case AudioKind::Ac3: return kAudioAc3Stereo;
    case AudioKind::Lpcm: return kAudioLpcm;
    case AudioKind::Mpeg: return kAudioMpeg1;
    default: return std::nullopt;
  }
}

ContradictedAttributes FindContradictedAttributes(const StreamAttributes& found, int32_t wideAspect,
                                                  int32_t audioFormat) {
  ContradictedAttributes c;
  if (found.sequenceHeaderFound &&
      (found.aspectRatio == kAspectRatio4By3 || found.aspectRatio == kAspectRatio16By9)) {
    const int32_t wide = found.aspectRatio == kAspectRatio16By9 ? 1 : 0;
    if ((wideAspect != 0 ? 1 : 0) != wide) c.wideAspect = wide;
  }
  if (const std::optional<int32_t> format = DeclaredAudioFormatOf(found.audio); format && *format != audioFormat) {
    c.audioFormat = *format;
  }
  return c;
}

std::string_view AspectRatioName(uint8_t aspectRatio) {
  switch (aspectRatio) {
    case 1: return "square pixels";
    case kAspectRatio4By3: return "4:3";
    case kAspectRatio16By9: return "16:9";
    case 4: return "2.21:1";
    default: return "unknown";
  }
}

std::string_view VideoStandardName(std::optional<VideoStandard> standard) {
  if (!standard) return "neither 525/60 nor 625/50";
  return *standard == VideoStandard::k625_50 ? "625/50 (PAL)" : "525/60 (NTSC)";
}

std::string_view AudioKindName(AudioKind kind) {
  switch (kind) {
    case AudioKind::Ac3: return "AC-3";
    case AudioKind::Lpcm: return "LPCM";
    case AudioKind::Mpeg: return "MPEG audio";
    case AudioKind::Other: return "DTS";
    case AudioKind::None: break;
  }
  return "none";
}

}  // namespace kestrel
