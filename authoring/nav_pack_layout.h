// Byte layout of the navigation pack written over the first pack of every
// VOBU (2048 bytes: pack header, system header, PCI packet, DSI packet), with
// the reader and writer of its VOBU search information (VOBU_SRI). The pack
// header itself is laid out in dvdvr/program_stream.h. All multi-byte fields
// are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"

namespace kestrel {

// Offsets of the navigation pack's fields. Bytes from kClearedFrom on start
// as zeros; every byte not named here stays zero.
namespace nav_pack {
inline constexpr size_t kBytes = kSectorBytes;
inline constexpr size_t kClearedFrom = 18;

// System header, after the pack header and its start code.
inline constexpr size_t kSystemHeaderLength = 18;   // 2: 00 12
inline constexpr size_t kRateBound = 20;            // 3: 80 C4 E1
inline constexpr size_t kAudioBound = 23;           // 1: 00, 04 for placeholder streams
inline constexpr size_t kVideoBound = 24;           // 1: E1
inline constexpr size_t kPacketRateRestriction = 25;  // 1: 7F
inline constexpr size_t kBufferBoundB9 = 26;        // 3: B9 E0 E8
inline constexpr size_t kBufferBoundB8 = 29;        // 3: B8 C0 20
inline constexpr size_t kBufferBoundBD = 32;        // 3: BD E0 3A
inline constexpr size_t kBufferBoundBF = 35;        // 3: BF E0 02

// PCI packet (private stream 2, sub-stream 0): PCI_GI.
inline constexpr size_t kPciStartCode = 38;         // 4: 00 00 01 BF
inline constexpr size_t kPciPacketLength = 42;      // 2: 03 D4 (980)
inline constexpr size_t kPciSubstream = 44;         // 1: 00
inline constexpr size_t kPciNvPckLbn = 45;          // 4: NV_PCK_LBN, title sector of this pack
inline constexpr size_t kVobuCat = 49;              // 2: VOBU_CAT
inline constexpr size_t kVobuUopCtl = 53;           // 4: VOBU_UOP_CTL
inline constexpr size_t kVobuSPtm = 57;             // 4: VOBU_S_PTM, start presentation time
inline constexpr size_t kVobuEPtm = 61;             // 4: VOBU_E_PTM, end presentation time
inline constexpr size_t kVobuSeEPtm = 65;           // 4: VOBU_SE_E_PTM, sequence end
inline constexpr size_t kEEltm = 69;                // 4: E_ELTM, cell elapsed time code

// DSI packet (private stream 2, sub-stream 1): DSI_GI.
inline constexpr size_t kDsiStartCode = 1024;       // 4: 00 00 01 BF
inline constexpr size_t kDsiPacketLength = 1028;    // 2: 03 FA (1018)
inline constexpr size_t kDsiSubstream = 1030;       // 1: 01
inline constexpr size_t kNvPckScr = 1031;           // 4: NV_PCK_SCR
inline constexpr size_t kDsiNvPckLbn = 1035;        // 4: NV_PCK_LBN
inline constexpr size_t kVobuEa = 1039;             // 4: VOBU_EA, sectors of the VOBU minus 1
inline constexpr size_t kVobu1stRefEa = 1043;       // 4: VOBU_1STREF_EA
inline constexpr size_t kVobu2ndRefEa = 1047;       // 4: VOBU_2NDREF_EA
inline constexpr size_t kVobu3rdRefEa = 1051;       // 4: VOBU_3RDREF_EA
inline constexpr size_t kVobuVobIdn = 1055;         // 2: VOBU_VOB_IDN
inline constexpr size_t kVobuCIdn = 1057;           // 2: reserved byte and VOBU_C_IDN
inline constexpr size_t kCEltm = 1059;              // 4: C_ELTM, cell elapsed time code
inline constexpr size_t kVobVSPtm = 1075;           // 4: VOB_V_S_PTM
inline constexpr size_t kVobVEPtm = 1079;           // 4: VOB_V_E_PTM

inline constexpr size_t kVobuSri = 1265;            // 168: VOBU_SRI (below)
inline constexpr size_t kDiscontinuityMarker = 2032;  // 2: 5A A5 after a discontinuity
}  // namespace nav_pack

// Highlight information (HLI) of the PCI: the buttons of a menu VOBU, their
// rectangles on the sub-picture, the neighbours the arrow keys move to, the
// command each one runs, and the colours of a selected and an activated
// button. Offsets in the navigation pack.
namespace hli {
// HL_GI: general information.
inline constexpr size_t kHliSs = 141;       // 2: HLI_SS, highlight status in bits 1-0
inline constexpr size_t kHliSPtm = 143;     // 4: HLI_S_PTM, highlight start time
inline constexpr size_t kHliEPtm = 147;     // 4: HLI_E_PTM, highlight end time
inline constexpr size_t kBtnSlEPtm = 151;   // 4: BTN_SL_E_PTM, end of button selection
inline constexpr size_t kBtnMd = 155;       // 2: BTN_MD, button groups and their display types
inline constexpr size_t kBtnOfn = 157;      // 1: BTN_OFN, button offset number
inline constexpr size_t kBtnNs = 158;       // 1: BTN_Ns, number of buttons
inline constexpr size_t kNslBtnNs = 159;    // 1: NSL_BTN_Ns, buttons selectable by number
inline constexpr size_t kFoslBtnn = 161;    // 1: FOSL_BTNN, forcedly selected button (0: none)
inline constexpr size_t kFoacBtnn = 162;    // 1: FOAC_BTNN, forcedly activated button (0: none)
// BTN_COLIT: three colour groups, each a selection and an action colour
// word: pixel colour codes 3..0 (4 bits each) then their contrasts 3..0.
inline constexpr size_t kBtnColit = 163;
inline constexpr size_t kBtnColiBytes = 4;
inline constexpr size_t kBtnColiGroupBytes = 2 * kBtnColiBytes;
// BTN_IT: 36 buttons of 18 bytes.
inline constexpr size_t kBtnIt = 187;
inline constexpr size_t kBtniBytes = 18;
inline constexpr int kMaxButtons = 36;
inline constexpr size_t kBtnItEnd = kBtnIt + kBtniBytes * kMaxButtons;
static_assert(kBtnColit + 3 * kBtnColiGroupBytes == kBtnIt);
static_assert(kBtnItEnd == 835);  // RECI follows, up to the DSI packet
// Within a BTNI: colour group (bits 23-22), x start (21-12), x end (9-0) in
// 3 bytes; auto action (23-22), y start, y end likewise; the four
// neighbours' numbers; the button command.
inline constexpr size_t kBtnPosX = 0;
inline constexpr size_t kBtnPosY = 3;
inline constexpr size_t kUpBtnn = 6;
inline constexpr size_t kDownBtnn = 7;
inline constexpr size_t kLeftBtnn = 8;
inline constexpr size_t kRightBtnn = 9;
inline constexpr size_t kBtnCmd = 10;
inline constexpr size_t kBtnCmdBytes = 8;
static_assert(kBtnCmd + kBtnCmdBytes == kBtniBytes);

// HLI_SS 1: this VOBU brings highlight information of its own.
inline constexpr uint16_t kStatusNew = 1;
// BTN_MD of one button group shown as 4:3 buttons.
inline constexpr uint16_t kOneNormalGroup = 0x1000;
// BTN_MD of a 16:9 page: two groups (bits 13-12), group 1 for the wide
// display (display type 1 in bits 10-8), group 2 for letterbox (type 2 in
// bits 6-4). Each group owns half of BTN_IT: group 2 starts at button slot
// 19.
inline constexpr uint16_t kWideAndLetterboxGroups = 0x2120;
inline constexpr int kSecondGroupFirstSlot = kMaxButtons / 2;
}  // namespace hli

// One menu button as the highlight information holds it (numbers from 1).
struct HighlightButton {
  uint16_t xStart = 0, xEnd = 0, yStart = 0, yEnd = 0;  // inclusive, in picture samples and lines
  uint8_t colourGroup = 1;
  uint8_t up = 0, down = 0, left = 0, right = 0;
  std::array<uint8_t, 8> command{};
  friend bool operator==(const HighlightButton&, const HighlightButton&) = default;
};

inline void WriteHighlightButton(uint8_t* pack, int index, const HighlightButton& b) {
  uint8_t* p = pack + hli::kBtnIt + hli::kBtniBytes * static_cast<size_t>(index);
  const uint32_t x = (uint32_t{b.colourGroup} & 3) << 22 | (uint32_t{b.xStart} & 0x3FF) << 12 | (b.xEnd & 0x3FF);
  const uint32_t y = (uint32_t{b.yStart} & 0x3FF) << 12 | (b.yEnd & 0x3FF);
  for (int i = 0; i < 3; ++i) {
    p[hli::kBtnPosX + i] = static_cast<uint8_t>(x >> (16 - 8 * i));
    p[hli::kBtnPosY + i] = static_cast<uint8_t>(y >> (16 - 8 * i));
  }
  p[hli::kUpBtnn] = b.up & 0x3F;
  p[hli::kDownBtnn] = b.down & 0x3F;
  p[hli::kLeftBtnn] = b.left & 0x3F;
  p[hli::kRightBtnn] = b.right & 0x3F;
  for (size_t i = 0; i < hli::kBtnCmdBytes; ++i) p[hli::kBtnCmd + i] = b.command[i];
}

inline HighlightButton ReadHighlightButton(const uint8_t* pack, int index) {
  const uint8_t* p = pack + hli::kBtnIt + hli::kBtniBytes * static_cast<size_t>(index);
  const uint32_t x = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  const uint32_t y = uint32_t{p[3]} << 16 | uint32_t{p[4]} << 8 | p[5];
  HighlightButton b;
  b.colourGroup = static_cast<uint8_t>(x >> 22);
  b.xStart = static_cast<uint16_t>(x >> 12 & 0x3FF);
  b.xEnd = static_cast<uint16_t>(x & 0x3FF);
  b.yStart = static_cast<uint16_t>(y >> 12 & 0x3FF);
  b.yEnd = static_cast<uint16_t>(y & 0x3FF);
  b.up = p[hli::kUpBtnn] & 0x3F;
  b.down = p[hli::kDownBtnn] & 0x3F;
  b.left = p[hli::kLeftBtnn] & 0x3F;
  b.right = p[hli::kRightBtnn] & 0x3F;
  for (size_t i = 0; i < hli::kBtnCmdBytes; ++i) b.command[i] = p[hli::kBtnCmd + i];
  return b;
}

// VOBU search information: 42 entries of 32 bits, each the distance in title
// sectors from this navigation pack to the one it points at.
namespace vobu_sri {
inline constexpr int kSteps = 19;
inline constexpr size_t kEntryBytes = 4;
inline constexpr size_t kNextVideo = nav_pack::kVobuSri;          // NEXT_VIDEO
inline constexpr size_t kForwardFarthest = 1269;                  // FWDA of step 18 (120 s)
inline constexpr size_t kForwardNearest = 1341;                   // FWDA of step 0 (0.5 s)
inline constexpr size_t kNextVobu = 1345;                         // FWD_NEXT
inline constexpr size_t kPrevVobu = 1349;                         // BWD_PREV
inline constexpr size_t kBackwardNearest = 1353;                  // BWDA of step 0
inline constexpr size_t kBackwardFarthest = 1425;                 // BWDA of step 18
inline constexpr size_t kPrevVideo = 1429;                        // PREV_VIDEO
inline constexpr size_t kEnd = kPrevVideo + kEntryBytes;
inline constexpr size_t kBytes = kEnd - nav_pack::kVobuSri;
static_assert(kBytes == 168);
static_assert(kForwardNearest - kEntryBytes * (kSteps - 1) == kForwardFarthest);
static_assert(kBackwardNearest + kEntryBytes * (kSteps - 1) == kBackwardFarthest);

// Forward entry i (0 = 0.5 s) counts down from the nearest; backward entry i up.
constexpr size_t ForwardEntry(int i) { return kForwardNearest - kEntryBytes * static_cast<size_t>(i); }
constexpr size_t BackwardEntry(int i) { return kBackwardNearest + kEntryBytes * static_cast<size_t>(i); }

// The search steps, in 90 kHz ticks: 0.5 s to 7.5 s by 0.5 s, then 10, 30, 60, 120 s.
inline constexpr std::array<int32_t, kSteps> kStepTicks = {
    45000,  90000,  135000, 180000, 225000, 270000, 315000, 360000, 405000,  450000,
    495000, 540000, 585000, 630000, 675000, 900000, 2700000, 5400000, 10800000};
}  // namespace vobu_sri

// Entry bits and sentinels.
inline constexpr uint32_t SRI_POINTS_TO_VOBU = 0x80000000;  // the entry names a VOBU
inline constexpr uint32_t SRI_VOBUS_BETWEEN = 0x40000000;   // VOBUs were passed over on the way
inline constexpr uint32_t SRI_END_OF_CELL = 0x3FFFFFFF;     // no VOBU that way
inline constexpr uint32_t SRI_END_OF_CELL_PASSED = SRI_END_OF_CELL | SRI_VOBUS_BETWEEN;  // 0x7FFFFFFF
inline constexpr uint32_t SRI_NO_VIDEO = SRI_POINTS_TO_VOBU | SRI_END_OF_CELL;           // 0xBFFFFFFF

struct VobuSri {
  uint32_t nextVideo = 0;                            // NEXT_VIDEO
  std::array<uint32_t, vobu_sri::kSteps> forward{};  // FWDA, index = step (0 = 0.5 s)
  uint32_t nextVobu = 0;                             // FWD_NEXT
  uint32_t prevVobu = 0;                             // BWD_PREV
  std::array<uint32_t, vobu_sri::kSteps> backward{}; // BWDA, index = step
  uint32_t prevVideo = 0;                            // PREV_VIDEO
  friend bool operator==(const VobuSri&, const VobuSri&) = default;
};

inline void WriteVobuSri(uint8_t* pack, const VobuSri& sri) {
  PutBE32(pack + vobu_sri::kNextVideo, sri.nextVideo);
  for (int i = 0; i < vobu_sri::kSteps; ++i) PutBE32(pack + vobu_sri::ForwardEntry(i), sri.forward[i]);
  PutBE32(pack + vobu_sri::kNextVobu, sri.nextVobu);
  PutBE32(pack + vobu_sri::kPrevVobu, sri.prevVobu);
  for (int i = 0; i < vobu_sri::kSteps; ++i) PutBE32(pack + vobu_sri::BackwardEntry(i), sri.backward[i]);
  PutBE32(pack + vobu_sri::kPrevVideo, sri.prevVideo);
}

inline VobuSri ReadVobuSri(const uint8_t* pack) {
  VobuSri sri;
  sri.nextVideo = GetBE32(pack + vobu_sri::kNextVideo);
  for (int i = 0; i < vobu_sri::kSteps; ++i) sri.forward[i] = GetBE32(pack + vobu_sri::ForwardEntry(i));
  sri.nextVobu = GetBE32(pack + vobu_sri::kNextVobu);
  sri.prevVobu = GetBE32(pack + vobu_sri::kPrevVobu);
  for (int i = 0; i < vobu_sri::kSteps; ++i) sri.backward[i] = GetBE32(pack + vobu_sri::BackwardEntry(i));
  sri.prevVideo = GetBE32(pack + vobu_sri::kPrevVideo);
  return sri;
}

}  // namespace kestrel
