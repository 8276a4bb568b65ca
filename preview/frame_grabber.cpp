#include "preview/frame_grabber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvdvr/program_stream.h"
#include "core/byte_order.h"
#include "core/clock.h"
#include "platform/files.h"

namespace kestrel {
namespace {

// A kept sector: the video packet follows a pack header without stuffing.
constexpr size_t kVideoPacket = pack_header::kBytes;                                   // 14
constexpr size_t kVideoPacketLength = kVideoPacket + pes_packet::kPacketLength;        // 18
constexpr size_t kVideoHeaderDataLength = kVideoPacket + pes_packet::kHeaderDataLength;  // 22
constexpr size_t kVideoHeaderData = kVideoPacket + pes_packet::kFixedHeaderBytes;      // 23
// Bytes of a PES packet up to and including PES_packet_length.
constexpr size_t kPesLeadBytes = pes_packet::kPacketLength + 2;                        // 6
// The largest packet that fits into a sector after the pack header.
constexpr size_t kLargestVideoPacket = kSectorBytes - kVideoPacket - kPesLeadBytes;     // 2028
// Bytes of a PES packet after PES_packet_length that come before the header data.
constexpr size_t kPesFlagBytes = pes_packet::kFixedHeaderBytes - kPesLeadBytes;        // 3

bool IsVideoPacketStart(const uint8_t* p) {
  return p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01 && p[3] == pes_packet::kFirstVideoStream;
}

bool IsSystemHeaderStart(const uint8_t* p) {
  return p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01 && p[3] == 0xBB;
}

}  // namespace

std::string PreviewOpenFailedMessage(std::string_view fileName) {
  std::string text(fileName);
  text += "が開けません（プレビュー）.";
  return text;
}

std::string PreviewDecoderErrorMessage(int errorCode) {
  char text[96];
  std::snprintf(text, sizeof text, "デコードエラー（%d）が発生しました（プレビュー）.", errorCode);
  return text;
}

PreviewInputOpen OpenPreviewInput(platform::UserInterface& ui, const InputFileSet& set, FilePosition position,
                                  platform::FileHandle& file) {
  const bool inSet = position.file >= 0 && position.file < set.fileCount;
  const char* name = inSet ? set.fileNames[position.file].data() : "";
  file = platform::RawOpen(name, "rb");
  if (file == platform::kInvalidHandle) {
    platform::ShowError(ui, PreviewOpenFailedMessage(name));
    return PreviewInputOpen::OpenFailed;
  }
  if (position.sector < 0 ||
      platform::RawSeekTo(file, set.fileOffsets[position.file] + static_cast<uint64_t>(position.sector) * kSectorBytes) !=
          0) {
    platform::ShowError(ui, kMessagePreviewSeekFailed);
    platform::RawClose(file);
    file = platform::kInvalidHandle;
    return PreviewInputOpen::SeekFailed;
  }
  return PreviewInputOpen::Opened;
}

std::string FormatPreviewTime(uint32_t scr) {
  const ClockTime t = ClockTimeOfTicks(scr);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(t.hours), static_cast<int>(t.minutes),
                static_cast<int>(t.seconds), static_cast<int>(t.milliseconds));
  return text;
}

size_t FilterVideoPacks(uint8_t* buffer, size_t sectors, FrameGrabberState& grabber, bool& timeTaken) {
  size_t kept = 0;
  for (size_t i = 0; i < sectors; ++i) {
    const uint8_t* source = buffer + i * kSectorBytes;
    uint8_t* target = buffer + kept * kSectorBytes;
    if (!IsPackSector(source)) continue;
    if (IsVideoPacketStart(source + kVideoPacket)) {
      if (target != source) std::memmove(target, source, kSectorBytes);
      ++kept;
      continue;
    }
    if (!IsSystemHeaderStart(source + pack_header::kSystemHeaderStartCode)) continue;

    if (!timeTaken) {
      grabber.timeScr = ReadPackScr(source);
      grabber.timeText = FormatPreviewTime(grabber.timeScr);
      timeTaken = true;
    }
    // The packet after the system header; in a recorder's first pack of a
    // VOBU usually a navigation packet, sometimes already video.
    const size_t packet =
        pack_header::kSystemHeaderFixedBytes + GetBE16(source + pack_header::kSystemHeaderLength);
    if (packet + kPesLeadBytes > kSectorBytes || !IsVideoPacketStart(source + packet)) continue;
    const size_t length = GetBE16(source + packet + pes_packet::kPacketLength);
    if (length < 1 || length > kLargestVideoPacket || packet + kPesLeadBytes + length > kSectorBytes) continue;
    const size_t packetBytes = kPesLeadBytes + length;
    if (target != source) std::memmove(target, source, kVideoPacket);
    std::memmove(target + kVideoPacket, source + packet, packetBytes);
    std::memset(target + kVideoPacket + packetBytes, pes_packet::kStuffingByte,
                kSectorBytes - kVideoPacket - packetBytes);
    ++kept;
  }
  return kept;
}

void AppendVideoPayloads(Mpeg2PictureDecoder& decoder, const uint8_t* buffer, size_t sectors) {
  for (size_t i = 0; i < sectors; ++i) {
    const uint8_t* sector = buffer + i * kSectorBytes;
    const size_t length = GetBE16(sector + kVideoPacketLength);
    const size_t headerDataLength = sector[kVideoHeaderDataLength];
    if (length < kPesFlagBytes + headerDataLength) continue;  // no room for the header it declares
    const size_t begin = kVideoHeaderData + headerDataLength;
    const size_t end = std::min(kVideoPacket + kPesLeadBytes + length, kSectorBytes);
    if (begin >= end) continue;
    AppendElementaryStream(decoder, sector + begin, end - begin);
  }
}

int GrabFrame(platform::UserInterface& ui, const InputFileSet& set, VobuLocatorState& locator,
              PreviewDecoderState& preview, FrameGrabberState& grabber, FilePosition continuation) {
  BeginDecoding(preview);
  // Only whole sectors of the preload are carried: the continuation position
  // lies after its whole sectors, so a partial last sector would be read twice.
  size_t carry = WholeSectorBytes(
      std::min(static_cast<size_t>(std::max<int32_t>(locator.preloadCount, 0)), VobuLocatorState::kWindowBytes));
  // The pieces of a disc image are read on as one file, not as following files.
  bool followingFile = !set.fromUdfImage && continuation.file >= 0 && continuation.file + 1 < set.fileCount;
  platform::FileHandle file = platform::kInvalidHandle;
  switch (OpenPreviewInput(ui, set, continuation, file)) {
    case PreviewInputOpen::OpenFailed: return kGrabOpenFailed;
    case PreviewInputOpen::SeekFailed: return kGrabSeekFailed;
    case PreviewInputOpen::Opened: break;
  }

  Mpeg2PictureDecoder& decoder = preview.decoder;
  bool timeTaken = false;
  int piece = continuation.file;
  uint64_t pieceByte = static_cast<uint64_t>(continuation.sector) * kSectorBytes;  // where the next read begins
  uint8_t* grab = GrabBuffer(locator);

  for (;;) {
    if (decoder.errorCode != 0) break;
    if (decoder.writePosition - std::min(decoder.readPosition, decoder.writePosition) < 4 &&
        decoder.state == kDecoderInputExhausted) {
      break;
    }
    if (DecodeStep(preview) != 0) {
      if (decoder.errorCode != kErrorPictureTooSmall) platform::ShowError(ui, kMessagePreviewDecodeFailed);
      platform::RawClose(file);
      return kGrabDecodeFailed;
    }
    if (decoder.state == kDecoderPictureComplete) break;

    // Fill the buffer up to one pass; the preload counts towards the first.
    size_t filled = carry;
    carry = 0;
    if (filled < kGrabPassBytes) {
      const size_t wanted = kGrabPassBytes - filled;
      const size_t got = ReadThroughPieces(set, file, piece, pieceByte, grab + filled, wanted);
      filled += got;
      if (got < wanted) {
        decoder.state = kDecoderInputExhausted;
        if (followingFile) {
          followingFile = false;
          filled = ReadOnIntoFollowingFile(set, continuation.file, grab, filled, kGrabPassBytes);
        }
      }
    }
    const size_t kept = FilterVideoPacks(grab, filled / kSectorBytes, grabber, timeTaken);
    AppendVideoPayloads(decoder, grab, kept);
  }

  platform::RawClose(file);
  if (decoder.errorCode != 0) {
    platform::ShowError(ui, PreviewDecoderErrorMessage(decoder.errorCode));
    return kGrabDecoderError;
  }
  return kGrabFinished;
}

}  // namespace kestrel
