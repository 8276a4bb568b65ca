// Byte layout of the MPEG-2 program stream packs that recordings are made
// of (ISO/IEC 13818-1): the pack header with its clock, the system header
// that marks a VOBU start, and the PES packet header; with the tests and
// readers that every part of the program uses on 2048-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

// Pack header (ISO/IEC 13818-1, 2.5.3.3) and system header (2.5.3.5) of a
// VOBU start, and the PES packet that may follow them (2.4.3.6).
namespace pack_header {
inline constexpr size_t kStartCode = 0;          // 00 00 01 BA
inline constexpr size_t kScr = 4;                // 6 bytes: SCR base (33 bits), extension (9 bits)
inline constexpr size_t kScrBytes = 6;
inline constexpr size_t kMuxRate = 10;           // 3 bytes
inline constexpr size_t kStuffingLength = 13;    // low 3 bits
inline constexpr size_t kBytes = 14;             // pack header without stuffing
inline constexpr size_t kSystemHeaderStartCode = 14;  // 00 00 01 BB
inline constexpr size_t kSystemHeaderLength = 18;     // 16-bit: bytes after this field
inline constexpr size_t kSystemHeaderFixedBytes = 20; // up to and including that length
}  // namespace pack_header

namespace pes_packet {
inline constexpr size_t kStartCode = 0;          // 00 00 01 and the stream id
inline constexpr size_t kStreamId = 3;
inline constexpr size_t kPacketLength = 4;       // 16-bit: bytes after this field
inline constexpr size_t kFlags = 6;              // '10', scrambling, priority, ...
inline constexpr uint8_t kMpeg2HeaderMask = 0xC0;  // kFlags bits 7..6: '10' in an MPEG-2 PES header
inline constexpr uint8_t kMpeg2HeaderBits = 0x80;
inline constexpr uint8_t kScramblingControlMask = 0x30;  // PES_scrambling_control, kFlags bits 5..4
inline constexpr size_t kPtsDtsFlags = 7;        // PTS_DTS_flags in bits 7..6
inline constexpr size_t kHeaderDataLength = 8;
inline constexpr size_t kFixedHeaderBytes = 9;   // up to and including the header data length
inline constexpr uint8_t kStuffingByte = 0xFF;
inline constexpr uint8_t kPrivateStream1 = 0xBD;
inline constexpr uint8_t kPrivateStream2 = 0xBF;
inline constexpr uint8_t kFirstAudioStream = 0xC0;
inline constexpr uint8_t kFirstVideoStream = 0xE0;
inline constexpr uint8_t kLastVideoStream = 0xEF;
}  // namespace pes_packet

// The low 32 bits of the SCR base: bits 31..30 from byte 4 bits 4..3, 29..28
// from byte 4 bits 1..0, 27..20 = byte 5, 19..15 from byte 6 bits 7..3, 14..13
// from byte 6 bits 1..0, 12..5 = byte 7, 4..0 from byte 8 bits 7..3. Bit 32
// is dropped: every clock comparison of the program works modulo 2^32.
constexpr uint32_t ReadPackScr(const uint8_t* pack) {
  const uint8_t* p = pack + pack_header::kScr;
  return ((uint32_t{p[0]} & 0x18) << 27) | ((uint32_t{p[0]} & 0x03) << 28) | (uint32_t{p[1]} << 20) |
         ((uint32_t{p[2]} & 0xF8) << 12) | ((uint32_t{p[2]} & 0x03) << 13) | (uint32_t{p[3]} << 5) |
         (uint32_t{p[4]} >> 3);
}

// The 9-bit SCR extension: byte 8 bits 1..0, byte 9 bits 7..1.
constexpr uint32_t ReadPackScrExtension(const uint8_t* pack) {
  const uint8_t* p = pack + pack_header::kScr;
  return ((uint32_t{p[4]} & 0x03) << 7) | (uint32_t{p[5]} >> 1);
}

// Writes the SCR field with base `scr` (bit 32 written as 0) and the 9-bit
// extension, with the marker bits of an MPEG-2 pack header ('01' prefix).
constexpr void WritePackScr(uint8_t* pack, uint32_t scr, uint32_t extension) {
  uint8_t* p = pack + pack_header::kScr;
  p[0] = static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x18) | ((scr >> 28) & 0x03));
  p[1] = static_cast<uint8_t>((scr >> 20) & 0xFF);
  p[2] = static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03));
  p[3] = static_cast<uint8_t>((scr >> 5) & 0xFF);
  p[4] = static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04 | ((extension >> 7) & 0x03));
  p[5] = static_cast<uint8_t>(((extension << 1) & 0xFE) | 0x01);
}

// Start codes (ISO/IEC 13818-1, 2.5.3.2 and 2.5.3.5).
inline constexpr uint8_t kPackStartCode[4] = {0x00, 0x00, 0x01, 0xBA};
inline constexpr uint8_t kSystemHeaderStartCode[4] = {0x00, 0x00, 0x01, 0xBB};

// Sector tests on the first bytes of a 2048-byte sector.
bool IsPackSector(const uint8_t* sector);   // 00 00 01 BA
bool IsVobuStart(const uint8_t* sector);    // pack header then 00 00 01 BB at byte 14

// Private stream 1 (AC-3, LPCM), MPEG audio or video: the packets of a
// stream's sound and pictures, as opposed to private stream 2 data packets.
constexpr bool IsMediaStreamId(uint8_t id) {
  return id == pes_packet::kPrivateStream1 ||
         (id >= pes_packet::kFirstAudioStream && id <= pes_packet::kLastVideoStream);
}

// Whether a media packet of the pack has PES_scrambling_control other than
// '00': its payload is encrypted (a copy-protected recording) and cannot be
// played once copied. The packets are walked by their lengths within the
// sector; what does not fit is not looked at.
bool IsScrambledPack(const uint8_t* sector);

// Offset of the packet that follows the system header of a VOBU start, or 0
// when that header (as its length field says) would leave no room in the
// sector for a packet start code.
size_t PacketAfterSystemHeader(const uint8_t* vobuStart);

// 2.4.3.7: a 33-bit PTS or DTS in its 5 bytes between marker bits.
constexpr uint64_t ReadPesTimeStamp(const uint8_t* p) {
  return (uint64_t{p[0]} >> 1 & 0x07) << 30 | uint64_t{p[1]} << 22 | (uint64_t{p[2]} >> 1) << 15 |
         uint64_t{p[3]} << 7 | uint64_t{p[4]} >> 1;
}

// Video packet: a PES packet of a video stream right after the pack header.
constexpr bool IsVideoPacket(const uint8_t* pack) {
  const uint8_t* pes = pack + pack_header::kBytes;
  return pes[0] == 0x00 && pes[1] == 0x00 && pes[2] == 0x01 &&
         pes[pes_packet::kStreamId] >= pes_packet::kFirstVideoStream &&
         pes[pes_packet::kStreamId] <= pes_packet::kLastVideoStream;
}

// A packet of video stream 0xE0, right after the pack header, whose PES
// header carries a PTS.
constexpr bool IsPtsVideoPacket(const uint8_t* pack) {
  const uint8_t* pes = pack + pack_header::kBytes;
  return pes[0] == 0x00 && pes[1] == 0x00 && pes[2] == 0x01 &&
         pes[pes_packet::kStreamId] == pes_packet::kFirstVideoStream &&
         (pes[pes_packet::kPtsDtsFlags] & 0x80) != 0;
}

// The PTS of a pack for which IsPtsVideoPacket holds.
constexpr uint64_t VideoPacketPts(const uint8_t* pack) {
  return ReadPesTimeStamp(pack + pack_header::kBytes + pes_packet::kFixedHeaderBytes);
}

}  // namespace kestrel
