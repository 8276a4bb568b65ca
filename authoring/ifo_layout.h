// Byte layouts of the DVD-Video information files this program writes: the
// title set information (VTSI, VTS_nn_0.IFO) and the video manager
// information (VMGI, VIDEO_TS.IFO). One namespace per standard table, named
// as the standard names it; offsets are from the table's first byte, numbers
// are big-endian. Only the fields that are written are listed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conversion_state.h"

namespace kestrel::ifo {

// DVD-Video allows title set numbers 1..99 and two-digit file names.
inline constexpr int kMaxTitleSets = 99;
// A title set's VOB files are numbered 1..9 (VTS_nn_1.VOB to VTS_nn_9.VOB).
inline constexpr int kMaxVobFiles = 9;
// Counts that the tables keep in one byte (PGC_CNT, and the cells of a
// chain: kMaxCellsPerTitle, which the builder holds titles to) or in two
// (MAP_ENT_Ns).
inline constexpr int kMaxPrograms = 255;
inline constexpr int kMaxTimeMapEntries = 65535;

// Program chain (PGC), shared by the title set's title chain and the video
// manager's first-play and menu chains. Offsets from the chain's first byte.
namespace pgc {
// PGC_GI: general information.
inline constexpr size_t kPgcNsPrograms = 0x02;  // PGC_CNT: number of programs (1 byte)
inline constexpr size_t kPgcNsCells = 0x03;     // PGC_CNT: number of cells (1 byte)
inline constexpr size_t kPgcPbTm = 0x04;        // PGC_PB_TM: playback time code (4)
inline constexpr size_t kPgcUopCtl = 0x08;      // PGC_UOP_CTL: prohibited user operations (4)
inline constexpr size_t kPgcAstCtl = 0x0C;      // PGC_AST_CTL: audio stream control, 8 x 2 bytes
inline constexpr size_t kPgcAstCtlCount = 8;
inline constexpr size_t kPgcSpstCtl = 0x1C;     // PGC_SPST_CTL: sub-picture stream control, 32 x 4 bytes
inline constexpr size_t kPgcSpPlt = 0xA4;       // PGC_SP_PLT: sub-picture palette, 16 x 4 bytes
inline constexpr size_t kPgcSpPltCount = 16;
inline constexpr size_t kPgcCmdtSa = 0xE4;      // PGC_CMDT_SA: offset of the command table (2)
inline constexpr size_t kPgcPgmapSa = 0xE6;     // PGC_PGMAP_SA: offset of the program map (2)
inline constexpr size_t kCPbitSa = 0xE8;        // C_PBIT_SA: offset of the cell playback table (2)
inline constexpr size_t kCPositSa = 0xEA;       // C_POSIT_SA: offset of the cell position table (2)
inline constexpr size_t kPgcGiSize = 0xEC;      // PGC_GI ends here; the command table follows
static_assert(kPgcSpPlt + 4 * kPgcSpPltCount == kPgcCmdtSa);

// Audio stream control: bit 15 marks the stream available, bits 11-8 its number.
inline constexpr uint16_t kAstAvailable = 0x8000;
// Sub-picture stream control: bit 31 marks the stream available; the
// stream numbers for 4:3, wide, letterbox and pan-scan pictures follow (all 0).
inline constexpr uint32_t kSpstAvailableStream0 = 0x80000000;
// Stream 0 of a 16:9 chain: sub-picture stream 0 (0x20) on a wide display
// (bits 20-16), stream 1 (0x21) in letterbox (bits 12-8).
inline constexpr uint32_t kSpstWideStream0LetterboxStream1 = 0x80000100;
// Palette entry: Y, Cr, Cb of a neutral dark grey, as 00 Y Cr Cb.
inline constexpr uint32_t kPaletteEntry = 0x00108080;
}  // namespace pgc

// PGC_CMDT: the command table of a program chain.
namespace pgc_cmdt {
inline constexpr size_t kPreCmdNs = 0;   // PRE_CMD_Ns: number of pre commands (2)
inline constexpr size_t kPostCmdNs = 2;  // POST_CMD_Ns: number of post commands (2)
inline constexpr size_t kCCmdNs = 4;     // C_CMD_Ns: number of cell commands (2)
inline constexpr size_t kCmdtEa = 6;     // CMDT_EA: last byte of the table (2)
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kCommandSize = 8;  // one navigation command
}  // namespace pgc_cmdt

// C_PBI: cell playback information, one entry per cell.
namespace c_pbi {
inline constexpr size_t kCCat = 0;       // C_CAT: cell category, first byte (4)
inline constexpr size_t kCStillTm = 2;   // C_CAT: cell still time in seconds (1)
inline constexpr size_t kCCmdNr = 3;     // C_CAT: cell command number (1)
inline constexpr size_t kCPbtm = 4;      // C_PBTM: cell playback time code (4)
inline constexpr size_t kCFvobuSa = 8;   // C_FVOBU_SA: first VOBU start sector (4)
inline constexpr size_t kCFilvuEa = 12;  // C_FILVU_EA: first interleaved unit end sector (4)
inline constexpr size_t kCLvobuSa = 16;  // C_LVOBU_SA: last VOBU start sector (4)
inline constexpr size_t kCLvobuEa = 20;  // C_LVOBU_EA: last VOBU end sector (4)
inline constexpr size_t kSize = 24;
static_assert(kCLvobuEa + 4 == kSize);

// First byte of C_CAT: seamless play flag 0x08, STC discontinuity flag 0x02.
inline constexpr uint8_t kCatDiscontinuity = 0x02;
inline constexpr uint8_t kCatSeamless = 0x08;
inline constexpr uint8_t kCatSeamlessDiscontinuity = 0x0A;
// Still time 255: the cell's last picture stays until the user acts.
inline constexpr uint8_t kStillInfinite = 0xFF;
}  // namespace c_pbi

// C_POSI: cell position information, one entry per cell.
namespace c_posi {
inline constexpr size_t kCVobIdn = 0;  // C_VOB_IDN: VOB id (2)
inline constexpr size_t kCIdn = 3;     // C_IDN: cell id (1), after a reserved byte
inline constexpr size_t kSize = 4;
}  // namespace c_posi

// VTSI_MAT: the title set information management table (sector 0).
namespace vtsi_mat {
inline constexpr size_t kVtsId = 0x000;            // VTS_ID: "DVDVIDEO-VTS" (12)
inline constexpr size_t kVtsEa = 0x00C;            // VTS_EA: last sector of the title set (4)
inline constexpr size_t kVtsiEa = 0x01C;           // VTSI_EA: last sector of the VTSI (4)
inline constexpr size_t kVern = 0x020;             // VERN: version number (2)
inline constexpr size_t kVtsiMatEa = 0x080;        // VTSI_MAT_EA: last byte of this table (4)
inline constexpr size_t kVtsttVobsSa = 0x0C4;      // VTSTT_VOBS_SA: first sector of the title VOBs (4)
inline constexpr size_t kVtsPttSrptSa = 0x0C8;     // VTS_PTT_SRPT_SA: sector of VTS_PTT_SRPT (4)
inline constexpr size_t kVtsPgcitSa = 0x0CC;       // VTS_PGCIT_SA: sector of VTS_PGCIT (4)
inline constexpr size_t kVtsTmaptSa = 0x0D4;       // VTS_TMAPT_SA: sector of VTS_TMAPTI (4)
inline constexpr size_t kVtsCAdtSa = 0x0E0;        // VTS_C_ADT_SA: sector of VTS_C_ADT (4)
inline constexpr size_t kVtsVobuAdmapSa = 0x0E4;   // VTS_VOBU_ADMAP_SA: sector of VTS_VOBU_ADMAP (4)
inline constexpr size_t kVtsmVAtr = 0x100;         // VTSM_V_ATR: menu video attributes (2)
inline constexpr size_t kVtsmSpstNs = 0x154;       // VTSM_SPST_Ns: number of menu sub-picture streams (2)
inline constexpr size_t kVtsVAtr = 0x200;          // VTS_V_ATR: title video attributes (2)
inline constexpr size_t kVtsAstNs = 0x202;         // VTS_AST_Ns: number of audio streams (2)
inline constexpr size_t kVtsAstAtr = 0x204;        // VTS_AST_ATR: attributes of audio stream 0 (8)
inline constexpr size_t kSize = kSectorBytes;      // the table fills its sector

inline constexpr char kVtsIdText[] = "DVDVIDEO-VTS";
inline constexpr uint16_t kVersion = 0x0011;

// The attribute area that the video manager copies into VTS_ATRT.
inline constexpr size_t kAttributesStart = 0x100;
inline constexpr size_t kAttributesEnd = 0x400;
static_assert(kAttributesEnd <= kSize);
}  // namespace vtsi_mat

// First byte of a video attribute record (V_ATR): coding mode (bits 7-6,
// 01 = MPEG-2), TV system (bits 5-4, 00 = 525/60, 01 = 625/50), aspect
// ratio (bits 3-2, 00 = 4:3, 11 = 16:9), display mode (bits 1-0).
namespace v_atr {
inline constexpr uint8_t kAspectMask = 0x0C;
inline constexpr uint8_t kAspect16x9 = 0x0C;
inline constexpr uint8_t kMpeg2NtscNarrow = 0x43;  // 4:3, display mode bits 11
inline constexpr uint8_t kMpeg2NtscWide = 0x4E;    // 16:9, letterbox only
inline constexpr uint8_t kTvSystem625_50 = 0x10;   // added to either for 625/50
inline constexpr uint8_t kMpeg2PalNarrow = kMpeg2NtscNarrow | kTvSystem625_50;  // 0x53
inline constexpr uint8_t kMpeg2PalWide = kMpeg2NtscWide | kTvSystem625_50;      // 0x5E
// Second byte: line 21 caption flags (bits 7, 6), source picture resolution
// (bits 5-3: 0 = 720 x 480, 1 = 704 x 480, 2 = 352 x 480, 3 = 352 x 240;
// the same codes are 720, 704 and 352 x 576 and 352 x 288 for 625/50),
// letterboxed source (bit 2), film/camera mode (bit 0). libdvdread's
// video_attr_t reads the resolution and the letterbox flag one bit lower
// (picture_size from bits 3-2, letterboxed from bit 1), so libdvdread-based
// listings show 0x10 as 720 x 480 and 0x18 as 352 x 480. Discs mastered to
// the DVD-Video layout carry these values, and players decode them as such;
// writing what libdvdread expects (0x08, 0x0C) would tell them 704 x 480,
// and for 0x0C a letterboxed source as well.
inline constexpr uint8_t kResolution720x480 = 0x00;
inline constexpr uint8_t kResolution352x480 = 0x10;
inline constexpr uint8_t kResolution352x240 = 0x18;
}  // namespace v_atr

// An audio attribute record (AST_ATR, 8 bytes).
namespace ast_atr {
inline constexpr size_t kCodingMode = 0;    // coding mode, language type, application mode (1)
inline constexpr size_t kQuantization = 1;  // quantization, sample rate, channels (1)
inline constexpr size_t kLangCode = 2;      // language code (2)
inline constexpr size_t kSize = 8;

inline constexpr uint8_t kDolbyDigital = 0x04;  // coding 000, language code present
inline constexpr uint8_t kLinearPcm = 0x84;     // coding 100, language code present
inline constexpr uint8_t kMpeg1 = 0x40;         // coding 010, language type not specified
inline constexpr uint8_t kDolbyDigital48k2ch = 0xC1;  // DRC bits, 48 kHz, 2 channels
inline constexpr uint8_t kPcm48k2ch = 0x01;           // 16 bit, 48 kHz, 2 channels
}  // namespace ast_atr

inline constexpr char kLanguageJapanese[] = "ja";
inline constexpr char kLanguageEnglish[] = "en";

// VTS_PTT_SRPT: part-of-title (chapter) search pointers of the title set.
namespace vts_ptt_srpt {
inline constexpr size_t kVtsTtuNs = 0;         // VTS_TTU_Ns: number of titles (2)
inline constexpr size_t kVtsPttSrptEa = 4;     // VTS_PTT_SRPT_EA: last byte of the table (4)
inline constexpr size_t kVtsTtuSa = 8;         // VTS_TTU_SA: offset of title 1's chapter list (4)
inline constexpr size_t kHeaderSize = 12;      // one title
// PTT_SRP: one chapter.
inline constexpr size_t kPttPgcn = 0;  // PGCN: program chain number (2)
inline constexpr size_t kPttPgn = 2;   // PGN: program number (2)
inline constexpr size_t kPttSrpSize = 4;
}  // namespace vts_ptt_srpt

// VTS_PGCIT: program chain information table of the title set.
namespace vts_pgcit {
inline constexpr size_t kVtsPgcSrpNs = 0;  // VTS_PGCI_SRP_Ns: number of program chains (2)
inline constexpr size_t kVtsPgcitEa = 4;   // VTS_PGCIT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
// VTS_PGCI_SRP: search pointer of one program chain.
inline constexpr size_t kVtsPgcCat = 0;  // VTS_PGC_CAT: category (first byte) (4)
inline constexpr size_t kVtsPgcSa = 4;   // VTS_PGCI_SA: offset of the chain from the table (4)
inline constexpr size_t kSrpSize = 8;
inline constexpr uint8_t kCatEntryTitle1 = 0x81;  // entry chain of title 1
}  // namespace vts_pgcit

// VTS_TMAPTI: time map table of the title set.
namespace vts_tmapti {
inline constexpr size_t kVtsTmapNs = 0;   // VTS_TMAP_Ns: number of time maps (2)
inline constexpr size_t kVtsTmaptEa = 4;  // VTS_TMAPT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kVtsTmapSrpSize = 4;  // VTS_TMAP_SRP: offset of one time map (4)
// VTS_TMAP: one time map.
inline constexpr size_t kTmu = 0;        // TMU: time unit in seconds (1)
inline constexpr size_t kMapEntNs = 2;   // MAP_ENT_Ns: number of entries (2)
inline constexpr size_t kMapEnt = 4;     // MAP_ENT: first entry (4 each)
inline constexpr size_t kMapEntSize = 4;
inline constexpr uint8_t kTimeUnitSeconds = 3;
}  // namespace vts_tmapti

// VTS_C_ADT: cell address table of the title set; the video manager's menu
// cell addresses (VMGM_C_ADT) have the same layout.
namespace vts_c_adt {
inline constexpr size_t kVobNs = 0;     // VOB_Ns: count field (2)
inline constexpr size_t kCAdtEa = 4;    // C_ADT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
// C_ADI: one cell's address.
inline constexpr size_t kCVobIdn = 0;  // C_VOB_IDN: VOB id (2)
inline constexpr size_t kCIdn = 2;     // C_IDN: cell id (1)
inline constexpr size_t kCSa = 4;      // C_SA: first sector (4)
inline constexpr size_t kCEa = 8;      // C_EA: last sector (4)
inline constexpr size_t kCAdiSize = 12;
}  // namespace vts_c_adt

// VTS_VOBU_ADMAP: VOBU address map of the title set; likewise VMGM_VOBU_ADMAP.
namespace vts_vobu_admap {
inline constexpr size_t kVobuAdmapEa = 0;  // VOBU_ADMAP_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kVobuSaSize = 4;   // VOBU_SA: one VOBU's first sector (4)
}  // namespace vts_vobu_admap

// VMGI_MAT: the video manager information management table (sector 0).
namespace vmgi_mat {
inline constexpr size_t kVmgId = 0x000;          // VMG_ID: "DVDVIDEO-VMG" (12)
inline constexpr size_t kVmgEa = 0x00C;          // VMG_EA: last sector of the video manager (4)
inline constexpr size_t kVmgiEa = 0x01C;         // VMGI_EA: last sector of the VMGI (4)
inline constexpr size_t kVern = 0x020;           // VERN: version number (2)
inline constexpr size_t kVmgCat = 0x022;         // VMG_CAT: category and region mask (4)
inline constexpr size_t kVlmsNs = 0x026;         // VLMS_ID: number of volumes (2)
inline constexpr size_t kVlmsNumber = 0x028;     // VLMS_ID: this volume's number (2)
inline constexpr size_t kVlmsSide = 0x02A;       // VLMS_ID: side (1)
inline constexpr size_t kVtsNs = 0x03E;          // VTS_Ns: number of title sets (2)
inline constexpr size_t kPvrId = 0x040;          // PVR_ID: provider identifier (32)
inline constexpr size_t kPvrIdSize = 32;
inline constexpr size_t kVmgiMatEa = 0x080;      // VMGI_MAT_EA: last byte of this table (4)
inline constexpr size_t kFpPgciSa = 0x084;       // FP_PGCI_SA: byte address of the first-play chain (4)
inline constexpr size_t kVmgmVobsSa = 0x0C0;     // VMGM_VOBS_SA: first sector of the menu VOBs (4)
inline constexpr size_t kTtSrptSa = 0x0C4;       // TT_SRPT_SA: sector of TT_SRPT (4)
inline constexpr size_t kVmgmPgciUtSa = 0x0C8;   // VMGM_PGCI_UT_SA: sector of VMGM_PGCI_UT (4)
inline constexpr size_t kVtsAtrtSa = 0x0D0;      // VTS_ATRT_SA: sector of VTS_ATRT (4)
inline constexpr size_t kVmgmCAdtSa = 0x0D8;     // VMGM_C_ADT_SA: sector of the menu cell addresses (4)
inline constexpr size_t kVmgmVobuAdmapSa = 0x0DC;  // VMGM_VOBU_ADMAP_SA: sector of the menu VOBU map (4)
inline constexpr size_t kVmgmVAtr = 0x100;       // VMGM_V_ATR: menu video attributes (2)
inline constexpr size_t kVmgmAstNs = 0x102;      // VMGM_AST_Ns: number of menu audio streams (2)
inline constexpr size_t kVmgmAstAtr = 0x104;     // VMGM_AST_ATR: menu audio stream 0 (8)
inline constexpr size_t kVmgmSpstNs = 0x154;     // VMGM_SPST_Ns: number of menu sub-picture streams (2)
inline constexpr size_t kFpPgc = 0x400;          // FP_PGC: the first-play chain itself
inline constexpr size_t kSize = kSectorBytes;    // the table and its first-play chain fill one sector

inline constexpr char kVmgIdText[] = "DVDVIDEO-VMG";
inline constexpr uint16_t kVersion = 0x0010;
// Byte 1 of VMG_CAT is the region mask: a set bit prohibits a region. 0xFD
// leaves region 2 (Japan) permitted.
inline constexpr uint32_t kCategoryRegion2 = 0x00FD0000;
inline constexpr uint32_t kCategoryRegionMaskShift = 16;
constexpr uint32_t CategoryOfRegionMask(uint8_t prohibitedRegions) {
  return uint32_t{prohibitedRegions} << kCategoryRegionMaskShift;
}
static_assert(CategoryOfRegionMask(0xFD) == kCategoryRegion2);
inline constexpr char kProviderId[] = "CORMORANT_VOLUME";
static_assert(sizeof(kProviderId) - 1 <= kPvrIdSize);
}  // namespace vmgi_mat

// TT_SRPT: title search pointer table of the volume.
namespace tt_srpt {
inline constexpr size_t kTtNs = 0;      // TT_Ns: number of titles (2)
inline constexpr size_t kTtSrptEa = 4;  // TT_SRPT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
// TT_SRP: one title.
inline constexpr size_t kTtPbTy = 0;        // TT_PB_TY: title playback type (1)
inline constexpr size_t kAglNs = 1;         // AGL_Ns: number of angles (1)
inline constexpr size_t kPttNs = 2;         // PTT_Ns: number of chapters (2)
inline constexpr size_t kTtPtlIdFld = 4;    // TT_PTL_ID_FLD: parental mask (2)
inline constexpr size_t kVtsn = 6;          // VTSN: title set number (1)
inline constexpr size_t kVtsTtn = 7;        // VTS_TTN: title number within the title set (1)
inline constexpr size_t kVtsSa = 8;         // VTS_SA: first sector of the title set (4)
inline constexpr size_t kTtSrpSize = 12;
// One sequential chain; jump and link commands in pre/post commands and in
// the title domain.
inline constexpr uint8_t kPlaybackType = 0x14;
}  // namespace tt_srpt

// VMGM_PGCI_UT: menu program chain unit table (one language unit).
namespace vmgm_pgci_ut {
inline constexpr size_t kLuNs = 0;          // LU_Ns: number of language units (2)
inline constexpr size_t kPgciUtEa = 4;      // VMGM_PGCI_UT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
// LU_SRP: search pointer of a language unit.
inline constexpr size_t kLangCd = 0;        // LANG_CD: language code (2)
inline constexpr size_t kMenuExist = 3;     // menu existence flags (1)
inline constexpr uint8_t kMenuExistTitle = 0x80;  // the unit holds a title menu
inline constexpr size_t kLuSa = 4;          // LU_SA: offset of the unit from the table (4)
inline constexpr size_t kLuSrpSize = 8;
// PGCI_LU: the language unit.
inline constexpr size_t kPgciSrpNs = 0;     // PGCI_SRP_Ns: number of program chains (2)
inline constexpr size_t kLuEa = 4;          // LU_EA: last byte of the unit (4)
inline constexpr size_t kLuHeaderSize = 8;
// PGCI_SRP: search pointer of one menu chain.
inline constexpr size_t kPgcCat = 0;        // PGC_CAT: category (4)
inline constexpr size_t kPgcSa = 4;         // PGC_SA: offset of the chain from the unit (4)
inline constexpr size_t kPgciSrpSize = 8;
// PGC_CAT of the title menu's entry chain: entry flag and menu id 2.
inline constexpr uint32_t kCatEntryTitleMenu = 0x82000000;
}  // namespace vmgm_pgci_ut

// VTS_ATRT: attribute table of the title sets.
namespace vts_atrt {
inline constexpr size_t kVtsNs = 0;       // VTS_Ns: number of title sets (2)
inline constexpr size_t kVtsAtrtEa = 4;   // VTS_ATRT_EA: last byte of the table (4)
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kVtsAtrSaSize = 4;  // VTS_ATR_SA: offset of one record (4)
// VTS_ATR: one title set's record.
inline constexpr size_t kVtsAtrEa = 0;      // VTS_ATR_EA: last byte of the record (4)
inline constexpr size_t kVtsCat = 4;        // VTS_CAT: title set category (4)
inline constexpr size_t kVtsAttributes = 8; // copy of VTSI_MAT bytes 0x100..0x3FF
inline constexpr size_t kVtsAtrSize =
    kVtsAttributes + (vtsi_mat::kAttributesEnd - vtsi_mat::kAttributesStart);
static_assert(kVtsAtrSize == 776);
}  // namespace vts_atrt

}  // namespace kestrel::ifo
