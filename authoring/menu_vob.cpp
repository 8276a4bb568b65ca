// Multiplexing of one menu page: navigation pack, video packs, sub-picture
// packs, each 2048 bytes at 10.08 Mbit/s.

#include "authoring/menu_vob.h"

#include <algorithm>
#include <cstring>

#include "authoring/vobu_start.h"
#include "core/byte_order.h"
#include "dvdvr/program_stream.h"

namespace kestrel {

namespace {

// 10.08 Mbit/s in units of 50 bytes a second, with its two marker bits.
constexpr uint32_t kMuxRateField = (25200u << 2) | 3u;
// 2048 bytes at that rate, in 90 kHz ticks (rounded up).
constexpr uint32_t kTicksPerPack = 147;
// The picture is shown this long after the last of its packs arrived.
constexpr uint32_t kDecodeMargin = 9000;
constexpr uint32_t kEarliestPts = 45000;
constexpr uint32_t kFrameTicks525 = 3003;
constexpr uint32_t kFrameTicks625 = 3600;
constexpr uint32_t kNoEndTime = 0xFFFFFFFF;

constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPesFlagsOriginal = 0x81;  // '10', not scrambled, original
constexpr uint8_t kPtsOnly = 0x80;
constexpr size_t kPtsBytes = 5;
constexpr size_t kPackPayload = kSectorBytes - pack_header::kBytes;  // 2034 for the PES packet

void WritePackHeader(uint8_t* pack, uint32_t scr) {
  std::memcpy(pack + pack_header::kStartCode, kPackStartCode, 4);
  WritePackScr(pack, scr, 0);
  pack[pack_header::kMuxRate] = static_cast<uint8_t>(kMuxRateField >> 16);
  pack[pack_header::kMuxRate + 1] = static_cast<uint8_t>(kMuxRateField >> 8);
  pack[pack_header::kMuxRate + 2] = static_cast<uint8_t>(kMuxRateField);
  pack[pack_header::kStuffingLength] = 0xF8;  // reserved bits, no stuffing
}

void WritePts(uint8_t* p, uint32_t pts) {
  p[0] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x06));  // '0010', bits 32..30, marker
  p[1] = static_cast<uint8_t>(pts >> 22);
  p[2] = static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(pts >> 7);
  p[4] = static_cast<uint8_t>(((pts << 1) & 0xFE) | 1);
}

// Packs `data` as PES packets of `streamId` (with `substream` as the first
// payload byte of each packet when not 0), the first with `pts`. Returns the
// number of sectors appended; `scr` moves on by one pack each.
size_t AppendPes(std::vector<uint8_t>& vobs, const std::vector<uint8_t>& data, uint8_t streamId,
                 uint8_t substream, uint32_t pts, uint32_t& scr) {
  size_t done = 0;
  size_t sectors = 0;
  while (done < data.size()) {
    const size_t at = vobs.size();
    vobs.resize(at + kSectorBytes, 0);
    uint8_t* pack = vobs.data() + at;
    WritePackHeader(pack, scr);
    scr += kTicksPerPack;
    ++sectors;
    const bool first = done == 0;
    const size_t headerData = first ? kPtsBytes : 0;
    const size_t overhead = pes_packet::kFixedHeaderBytes + headerData + (substream ? 1 : 0);
    const size_t room = kPackPayload - overhead;
    const size_t take = std::min(room, data.size() - done);
    size_t gap = room - take;
    // A gap of up to 7 bytes is stuffing in the PES header; a larger one a
    // padding packet after it.
    const size_t stuffing = gap <= 7 ? gap : 0;
    gap -= stuffing;
    uint8_t* pes = pack + pack_header::kBytes;
    pes[0] = 0x00;
    pes[1] = 0x00;
    pes[2] = 0x01;
    pes[pes_packet::kStreamId] = streamId;
    const size_t packetBytes = overhead + stuffing + take;
    PutBE16(pes + pes_packet::kPacketLength, static_cast<uint16_t>(packetBytes - 6));
    pes[pes_packet::kFlags] = kPesFlagsOriginal;
    pes[pes_packet::kPtsDtsFlags] = first ? kPtsOnly : 0;
    pes[pes_packet::kHeaderDataLength] = static_cast<uint8_t>(headerData + stuffing);
    uint8_t* p = pes + pes_packet::kFixedHeaderBytes;
    if (first) {
      WritePts(p, pts);
      p += kPtsBytes;
    }
    std::memset(p, pes_packet::kStuffingByte, stuffing);
    p += stuffing;
    if (substream) *p++ = substream;
    std::memcpy(p, data.data() + done, take);
    p += take;
    done += take;
    if (gap > 0) {
      p[0] = 0x00;
      p[1] = 0x00;
      p[2] = 0x01;
      p[3] = kPaddingStream;
      PutBE16(p + 4, static_cast<uint16_t>(gap - 6));
      std::memset(p + 6, 0xFF, gap - 6);
    }
  }
  return sectors;
}

void WriteHighlight(uint8_t* nav, const MenuPageStream& page, uint32_t pts) {
  PutBE16(nav + hli::kHliSs, hli::kStatusNew);
  PutBE32(nav + hli::kHliSPtm, pts);
  // A still page: the buttons stay while it is shown.
  PutBE32(nav + hli::kHliEPtm, kNoEndTime);
  PutBE32(nav + hli::kBtnSlEPtm, kNoEndTime);
  const bool wide = !page.letterboxButtons.empty();
  PutBE16(nav + hli::kBtnMd, wide ? hli::kWideAndLetterboxGroups : hli::kOneNormalGroup);
  nav[hli::kBtnOfn] = 0;
  const int slots = wide ? hli::kSecondGroupFirstSlot : hli::kMaxButtons;
  const int count = std::min<int>(static_cast<int>(page.buttons.size()), slots);
  nav[hli::kBtnNs] = static_cast<uint8_t>(count);
  nav[hli::kNslBtnNs] = static_cast<uint8_t>(count);
  nav[hli::kFoslBtnn] = 0;  // keep the button the player has selected
  nav[hli::kFoacBtnn] = 0;
  PutBE32(nav + hli::kBtnColit, page.selectionColours);
  PutBE32(nav + hli::kBtnColit + hli::kBtnColiBytes, page.actionColours);
  for (int i = 0; i < count; ++i) WriteHighlightButton(nav, i, page.buttons[static_cast<size_t>(i)]);
  if (!wide) return;
  const int letterboxCount = std::min(count, static_cast<int>(page.letterboxButtons.size()));
  for (int i = 0; i < letterboxCount; ++i) {
    WriteHighlightButton(nav, hli::kSecondGroupFirstSlot + i, page.letterboxButtons[static_cast<size_t>(i)]);
  }
}

}  // namespace

MenuPageSectors AppendMenuPageVobu(std::vector<uint8_t>& vobs, const MenuPageStream& page,
                                   VideoStandard standard) {
  const size_t navAt = vobs.size();
  const uint32_t navSector = static_cast<uint32_t>(navAt / kSectorBytes);
  vobs.resize(navAt + kSectorBytes, 0);
  WritePackHeader(vobs.data() + navAt, 0);
  std::memcpy(vobs.data() + navAt + pack_header::kSystemHeaderStartCode, kSystemHeaderStartCode, 4);

  // Every pack is in the decoder before the picture is shown (each pack
  // carries at least 2000 bytes of its stream).
  const size_t videoPacks = page.video.size() / 2000 + 1;
  size_t subPicturePacks = page.subPicture.size() / 2000 + 1;
  if (!page.letterboxSubPicture.empty()) subPicturePacks += page.letterboxSubPicture.size() / 2000 + 1;
  const uint32_t pts = std::max<uint32_t>(
      kEarliestPts, static_cast<uint32_t>((1 + videoPacks + subPicturePacks) * kTicksPerPack) + kDecodeMargin);
  const uint32_t frame = standard == VideoStandard::k625_50 ? kFrameTicks625 : kFrameTicks525;

  uint32_t scr = kTicksPerPack;
  const size_t videoSectors =
      AppendPes(vobs, page.video, pes_packet::kFirstVideoStream, 0, pts, scr);
  size_t subPictureSectors =
      AppendPes(vobs, page.subPicture, pes_packet::kPrivateStream1, kSubPictureStream0, pts, scr);
  subPictureSectors +=
      AppendPes(vobs, page.letterboxSubPicture, pes_packet::kPrivateStream1, kSubPictureStream1, pts, scr);
  const uint32_t sectors = static_cast<uint32_t>(1 + videoSectors + subPictureSectors);

  NavPackFields fields;
  fields.scr = 0;
  fields.vobStartPtm = pts;
  fields.titleSector = static_cast<int32_t>(navSector);
  fields.ids = page.ids;
  uint8_t* nav = vobs.data() + navAt;
  WriteNavPackFields(nav, fields);
  PutBE32(nav + nav_pack::kVobuSPtm, pts);
  PutBE32(nav + nav_pack::kVobuEPtm, pts + frame);
  PutBE32(nav + nav_pack::kVobuSeEPtm, pts + frame);  // the sequence ends in this VOBU
  PutBE32(nav + nav_pack::kVobVEPtm, pts + frame);
  PutBE32(nav + nav_pack::kVobuEa, sectors - 1);
  PutBE32(nav + nav_pack::kVobu1stRefEa, static_cast<uint32_t>(videoSectors));
  VobuSri sri;
  sri.nextVideo = SRI_NO_VIDEO;
  sri.prevVideo = SRI_NO_VIDEO;
  sri.nextVobu = SRI_END_OF_CELL;
  sri.prevVobu = SRI_END_OF_CELL;
  sri.forward.fill(SRI_END_OF_CELL);
  sri.backward.fill(SRI_END_OF_CELL);
  WriteVobuSri(nav, sri);
  WriteHighlight(nav, page, pts);
  return {navSector, navSector + sectors - 1};
}

}  // namespace kestrel
