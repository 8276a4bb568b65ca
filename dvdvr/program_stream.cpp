#include "dvdvr/program_stream.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/conversion_state.h"

namespace kestrel {

bool IsPackSector(const uint8_t* sector) {
  return std::memcmp(sector + pack_header::kStartCode, kPackStartCode, sizeof kPackStartCode) == 0;
}

// A VOBU's first pack carries no stuffing, so its system header starts right
// after the 14-byte pack header.
bool IsVobuStart(const uint8_t* sector) {
  return IsPackSector(sector) && std::memcmp(sector + pack_header::kSystemHeaderStartCode,
                                             kSystemHeaderStartCode, sizeof kSystemHeaderStartCode) == 0;
}

bool IsScrambledPack(const uint8_t* sector) {
  if (!IsPackSector(sector)) return false;
  constexpr uint8_t kSystemHeaderId = 0xBB;
  constexpr size_t kLengthFieldEnd = pes_packet::kPacketLength + 2;
  size_t p = pack_header::kBytes + (sector[pack_header::kStuffingLength] & 0x07);
  while (p + pes_packet::kFixedHeaderBytes <= kSectorBytes) {
    if (sector[p] != 0x00 || sector[p + 1] != 0x00 || sector[p + 2] != 0x01) return false;
    const uint8_t id = sector[p + pes_packet::kStreamId];
    const uint8_t flags = sector[p + pes_packet::kFlags];
    if (id != kSystemHeaderId && IsMediaStreamId(id) &&
        (flags & pes_packet::kMpeg2HeaderMask) == pes_packet::kMpeg2HeaderBits &&
        (flags & pes_packet::kScramblingControlMask) != 0) {
      return true;
    }
    p += kLengthFieldEnd + GetBE16(sector + p + pes_packet::kPacketLength);
  }
  return false;
}

size_t PacketAfterSystemHeader(const uint8_t* vobuStart) {
  const size_t packet =
      pack_header::kSystemHeaderFixedBytes + GetBE16(vobuStart + pack_header::kSystemHeaderLength);
  return packet + pes_packet::kStreamId + 1 <= kSectorBytes ? packet : 0;
}

}  // namespace kestrel
