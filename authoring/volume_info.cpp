// Volume information writer: the title table, the first-play chain that
// starts title 1, the hidden menu chain that title sets call to go on to the
// next title, and the attributes of every title set.

#include "authoring/volume_info.h"

#include <cmath>
#include <cstdint>

#include "authoring/info_writers.h"
#include "core/time_code.h"
#include "platform/files.h"

namespace kestrel {

namespace {

using namespace ifo;

// The menu chain holds 2N commands and must stay within its sector.
static_assert(vmgm_pgci_ut::kHeaderSize + vmgm_pgci_ut::kLuSrpSize + vmgm_pgci_ut::kLuHeaderSize +
                      vmgm_pgci_ut::kPgciSrpSize + pgc::kPgcGiSize + pgc_cmdt::kHeaderSize +
                      2 * kMaxTitleSets * pgc_cmdt::kCommandSize <=
                  kSectorBytes);

// Every user operation but Stop (bit 4) prohibited while the first-play
// chain jumps to title 1.
constexpr uint32_t kFirstPlayUops = 0x01FFFFEF;

// A chain without programs or cells whose pre commands do all the work.
void WriteCommandChain(IfoRegion chain, const std::vector<NavCommand>& preCommands) {
  Put16(chain, pgc::kPgcCmdtSa, static_cast<uint32_t>(pgc::kPgcGiSize));
  const IfoRegion commands = SubRegion(chain, pgc::kPgcGiSize);
  Put16(commands, pgc_cmdt::kPreCmdNs, static_cast<uint32_t>(preCommands.size()));
  Put16(commands, pgc_cmdt::kPostCmdNs, 0);
  Put16(commands, pgc_cmdt::kCCmdNs, 0);
  for (size_t i = 0; i < preCommands.size(); ++i) {
    PutCommand(commands, pgc_cmdt::kHeaderSize + i * pgc_cmdt::kCommandSize, preCommands[i]);
  }
  Extend(commands, pgc_cmdt::kHeaderSize);  // a table without commands is its header
  Put16(commands, pgc_cmdt::kCmdtEa, LastByteOf(commands));
}

// GPRM0 = the title that ended; then "if it was title k, play k + 1" for
// every title but the last; otherwise (the last title) play title 1.
std::vector<NavCommand> NextTitleCommands(int titleTotal) {
  std::vector<NavCommand> commands;
  commands.push_back(kCmdGprm0FromSprm4);
  for (int k = 1; k < titleTotal; ++k) {
    commands.push_back(CmdSetGprm1(static_cast<uint8_t>(k)));
    commands.push_back(CmdJumpTtIfGprm0EqualsGprm1(static_cast<uint8_t>(k + 1)));
  }
  commands.push_back(CmdJumpTt(1));
  return commands;
}

void WriteTtSrpt(IfoRegion ttSrpt, const TitleTables& tables) {
  using namespace tt_srpt;
  Put16(ttSrpt, kTtNs, static_cast<uint32_t>(tables.titleTotal));
  for (int i = 0; i < tables.titleTotal; ++i) {
    const IfoRegion srp = SubRegion(ttSrpt, kHeaderSize + kTtSrpSize * static_cast<size_t>(i));
    Put8(srp, kTtPbTy, kPlaybackType);
    Put8(srp, kAglNs, 1);
    Put16(srp, kPttNs, static_cast<uint32_t>(tables.titles[i].chapterTotal));
    Put16(srp, kTtPtlIdFld, 0);
    Put8(srp, kVtsn, static_cast<uint32_t>(i + 1));
    Put8(srp, kVtsTtn, 1);
    Put32(srp, kVtsSa, 0);  // placed once the length of this file is known
  }
  Put32(ttSrpt, kTtSrptEa, LastByteOf(ttSrpt));
}

// First sector of every title set: after this file and its backup, each
// title set takes its IFO, its VOB sectors and its BUP (and after the menu
// VOBs between the two, when there is a menu). False when a sector
// number would not fit 32 bits.
bool PlaceTitleSets(IfoRegion ttSrpt, const TitleTables& tables, uint32_t volumeInfoSectors,
                    uint32_t menuVobSectors) {
  int64_t sector = 2 * int64_t{volumeInfoSectors} + menuVobSectors;
  for (int i = 0; i < tables.titleTotal; ++i) {
    if (sector > int64_t{UINT32_MAX}) return false;
    const IfoRegion srp =
        SubRegion(ttSrpt, tt_srpt::kHeaderSize + tt_srpt::kTtSrpSize * static_cast<size_t>(i));
    Put32(srp, tt_srpt::kVtsSa, static_cast<uint32_t>(sector));
    const TitleLayout& title = tables.titles[i];
    sector += std::llround(title.bytesWritten / static_cast<double>(kSectorBytes)) +
              2 * int64_t{title.infoSectors};
  }
  return true;
}

// Chain 1 with a menu and the return-to-menu method: the page that holds
// the button of the title that ended (GPRM0), that button selected.
std::vector<NavCommand> ReturnToMenuCommands(const VolumeMenu& menu) {
  std::vector<NavCommand> commands = {kCmdGprm0FromSprm4, kCmdGprm2FromGprm0, CmdGprm2Op(kSetSub, 1),
                                      CmdGprm2Op(kSetMod, static_cast<uint16_t>(menu.buttonsPerPage)),
                                      CmdGprm2Op(kSetAdd, 1), CmdGprm2Op(kSetMul, kHighlightButtonUnit),
                                      kCmdSetHlBtnFromGprm2};
  for (size_t p = 0; p < menu.pages.size(); ++p) {
    commands.push_back(CmdLinkPgcnIfGprm0AtMost(static_cast<uint16_t>(menu.pages[p].lastTitle),
                                                MenuPagePgcn(static_cast<int>(p))));
  }
  commands.push_back(CmdLinkPgcn(MenuPagePgcn(0)));
  return commands;
}

TimeCode ZeroTimeCode(VideoStandard standard) {
  TimeCode zero{};
  FramesToTimeCode(zero, 0, TimeCodeRateOf(standard));
  return zero;
}

// The pre commands of a menu page of `buttons` buttons: a selected button
// that the page does not have (the "next" of a fuller page before it) gives
// way to its first, so the arrow keys have a button to move from.
std::vector<NavCommand> MenuPageCommands(int buttons) {
  if (buttons < 1) return {};
  return {kCmdGprm2FromSprm8, CmdGotoIfGprm2AtMost(static_cast<uint16_t>(buttons * kHighlightButtonUnit), 4),
          CmdSetHlBtn(1), kCmdNop};
}

// A menu page: one program of one still cell, sub-picture stream 0 shown
// with the menu's palette, no audio; its pre commands see to the selected
// button (the buttons carry the commands that leave the page).
void WriteMenuPageChain(IfoRegion chain, const VolumeMenu& menu, const VolumeMenuPage& page,
                        VideoStandard standard) {
  Put8(chain, pgc::kPgcNsPrograms, 1);
  Put8(chain, pgc::kPgcNsCells, 1);
  PutTimeCode(chain, pgc::kPgcPbTm, ZeroTimeCode(standard));
  Put32(chain, pgc::kPgcSpstCtl,
        menu.wide ? pgc::kSpstWideStream0LetterboxStream1 : pgc::kSpstAvailableStream0);
  for (size_t i = 0; i < menu.palette.size(); ++i) Put32(chain, pgc::kPgcSpPlt + 4 * i, menu.palette[i]);
  const std::vector<NavCommand> commands = MenuPageCommands(page.buttons);
  WriteCommandChain(chain, commands);
  const size_t programMap = pgc::kPgcGiSize + pgc_cmdt::kHeaderSize + commands.size() * pgc_cmdt::kCommandSize;
  Put16(chain, pgc::kPgcPgmapSa, static_cast<uint32_t>(programMap));
  Put8(chain, programMap, 1);
  const size_t cellPlayback = programMap + 2;  // one program and its pad byte
  Put16(chain, pgc::kCPbitSa, static_cast<uint32_t>(cellPlayback));
  const IfoRegion cell = SubRegion(chain, cellPlayback);
  Put8(cell, c_pbi::kCCat, 0);
  Put8(cell, c_pbi::kCStillTm, c_pbi::kStillInfinite);
  PutTimeCode(cell, c_pbi::kCPbtm, ZeroTimeCode(standard));
  Put32(cell, c_pbi::kCFvobuSa, page.firstSector);
  Put32(cell, c_pbi::kCLvobuSa, page.firstSector);
  Put32(cell, c_pbi::kCLvobuEa, page.lastSector);
  const size_t cellPosition = cellPlayback + c_pbi::kSize;
  Put16(chain, pgc::kCPositSa, static_cast<uint32_t>(cellPosition));
  Put16(chain, cellPosition + c_posi::kCVobIdn, page.ids.vobId);
  Put8(chain, cellPosition + c_posi::kCIdn, page.ids.cellId);
}

void WritePgciUt(IfoRegion pgciUt, int titleTotal, VideoStandard standard, const VolumeMenu* menu,
                 int32_t playbackMode) {
  using namespace vmgm_pgci_ut;
  const size_t unitOffset = kHeaderSize + kLuSrpSize;
  Put16(pgciUt, kLuNs, 1);
  PutText(pgciUt, kHeaderSize + kLangCd, menu ? menu->language : kLanguageJapanese);
  Put8(pgciUt, kHeaderSize + kMenuExist, menu ? kMenuExistTitle : 0);
  Put32(pgciUt, kHeaderSize + kLuSa, static_cast<uint32_t>(unitOffset));

  const IfoRegion unit = SubRegion(pgciUt, unitOffset);
  const size_t chains = 1 + (menu ? menu->pages.size() : 0);
  Put16(unit, kPgciSrpNs, static_cast<uint32_t>(chains));
  size_t chainOffset = kLuHeaderSize + kPgciSrpSize * chains;
  for (size_t c = 0; c < chains; ++c) {
    const size_t srp = kLuHeaderSize + kPgciSrpSize * c;
    Put32(unit, srp + kPgcCat, c == 1 ? kCatEntryTitleMenu : 0);
    Put32(unit, srp + kPgcSa, static_cast<uint32_t>(chainOffset));
    const IfoRegion chain = SubRegion(unit, chainOffset);
    if (c == 0) {
      // Playback time of the hidden chain: 0 h 0 m 0 s 0 frames at the volume's rate.
      PutTimeCode(chain, pgc::kPgcPbTm, ZeroTimeCode(standard));
      WriteCommandChain(chain, menu && playbackMode == kPlaybackReturnToMenu ? ReturnToMenuCommands(*menu)
                                                                            : NextTitleCommands(titleTotal));
    } else {
      WriteMenuPageChain(chain, *menu, menu->pages[c - 1], standard);
    }
    chainOffset = LastByteOf(unit) + 1;
  }
  Put32(unit, kLuEa, LastByteOf(unit));
  Put32(pgciUt, kPgciUtEa, LastByteOf(pgciUt));
}

// VMGM_C_ADT and VMGM_VOBU_ADMAP: every page is one cell and one VOBU.
void WriteMenuCellAddresses(IfoRegion cellAddresses, const VolumeMenu& menu) {
  Put16(cellAddresses, vts_c_adt::kVobNs, static_cast<uint32_t>(menu.pages.size()));
  for (size_t p = 0; p < menu.pages.size(); ++p) {
    const IfoRegion entry = SubRegion(cellAddresses, vts_c_adt::kHeaderSize + vts_c_adt::kCAdiSize * p);
    Put16(entry, vts_c_adt::kCVobIdn, menu.pages[p].ids.vobId);
    Put8(entry, vts_c_adt::kCIdn, menu.pages[p].ids.cellId);
    Put32(entry, vts_c_adt::kCSa, menu.pages[p].firstSector);
    Put32(entry, vts_c_adt::kCEa, menu.pages[p].lastSector);
  }
  Put32(cellAddresses, vts_c_adt::kCAdtEa, LastByteOf(cellAddresses));
}

void WriteMenuVobuMap(IfoRegion vobuMap, const VolumeMenu& menu) {
  for (size_t p = 0; p < menu.pages.size(); ++p) {
    Put32(vobuMap, vts_vobu_admap::kHeaderSize + vts_vobu_admap::kVobuSaSize * p, menu.pages[p].firstSector);
  }
  Put32(vobuMap, vts_vobu_admap::kVobuAdmapEa, LastByteOf(vobuMap));
}

void WriteVtsAtrt(IfoRegion atrt, const std::vector<TitleSetAttributes>& attributes, int titleTotal) {
  using namespace vts_atrt;
  const size_t n = static_cast<size_t>(titleTotal);
  Put16(atrt, kVtsNs, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const size_t record = kHeaderSize + kVtsAtrSaSize * n + kVtsAtrSize * i;
    Put32(atrt, kHeaderSize + kVtsAtrSaSize * i, static_cast<uint32_t>(record));
    const IfoRegion entry = SubRegion(atrt, record);
    Put32(entry, kVtsCat, 0);
    PutBytes(entry, kVtsAttributes, attributes[i].data(), attributes[i].size());
    Put32(entry, kVtsAtrEa, LastByteOf(entry));
  }
  Put32(atrt, kVtsAtrtEa, LastByteOf(atrt));
}

// The management table's fixed fields; the first-play chain is in place.
struct MenuSectors {
  uint32_t vobSectors = 0;  // 0: no menu
  uint32_t cellAddresses = 0;
  uint32_t vobuMap = 0;
  bool wide = false;  // the menu's pages are 16:9
};

void WriteVmgiMat(IfoRegion mat, uint32_t infoSectors, int titleTotal, uint32_t matLastByte,
                  uint32_t pgciUtSector, uint32_t atrtSector, uint32_t ttSrptSector,
                  VideoStandard standard, const MenuSectors& menu, uint8_t prohibitedRegions) {
  using namespace vmgi_mat;
  const bool wideMenu = menu.wide;
  PutText(mat, kVmgId, kVmgIdText);
  // The video manager is this file, the menu VOBs if any, and its backup.
  Put32(mat, kVmgEa, 2 * infoSectors + menu.vobSectors - 1);
  if (menu.vobSectors != 0) {
    Put32(mat, kVmgmVobsSa, infoSectors);
    Put32(mat, kVmgmCAdtSa, menu.cellAddresses);
    Put32(mat, kVmgmVobuAdmapSa, menu.vobuMap);
  }
  Put32(mat, kVmgiEa, infoSectors - 1);
  Put16(mat, kVern, kVersion);
  Put32(mat, kVmgCat, CategoryOfRegionMask(prohibitedRegions));
  Put16(mat, kVlmsNs, 1);
  Put16(mat, kVlmsNumber, 1);
  Put8(mat, kVlmsSide, 1);
  Put16(mat, kVtsNs, static_cast<uint32_t>(titleTotal));
  PutText(mat, kPvrId, kProviderId);
  Put32(mat, kVmgiMatEa, matLastByte);
  Put32(mat, kFpPgciSa, static_cast<uint32_t>(kFpPgc));
  Put32(mat, kTtSrptSa, ttSrptSector);
  Put32(mat, kVmgmPgciUtSa, pgciUtSector);
  Put32(mat, kVtsAtrtSa, atrtSector);
  const bool pal = standard == VideoStandard::k625_50;
  if (wideMenu) {
    Put8(mat, kVmgmVAtr, pal ? v_atr::kMpeg2PalWide : v_atr::kMpeg2NtscWide);
  } else {
    Put8(mat, kVmgmVAtr, pal ? v_atr::kMpeg2PalNarrow : v_atr::kMpeg2NtscNarrow);
  }
  Put16(mat, kVmgmAstNs, 1);
  Put8(mat, kVmgmAstAtr + ast_atr::kQuantization, ast_atr::kDolbyDigital48k2ch);
  Put16(mat, kVmgmSpstNs, 1);
}

bool TitlesFit(const TitleTables& tables, size_t attributeCount) {
  if (tables.titleTotal < 1 || tables.titleTotal > kMaxTitleSets) return false;
  if (attributeCount < static_cast<size_t>(tables.titleTotal)) return false;
  for (int i = 0; i < tables.titleTotal; ++i) {
    const TitleLayout& title = tables.titles[i];
    if (title.infoSectors < 1) return false;
    if (!(title.bytesWritten >= 0 && title.bytesWritten < 0x1p52)) return false;
  }
  return true;
}

}  // namespace

int ReadTitleSetAttributes(const std::string& outputDir, int titleTotal,
                           std::vector<TitleSetAttributes>& attributes) {
  attributes.assign(static_cast<size_t>(titleTotal > 0 ? titleTotal : 0), TitleSetAttributes{});
  for (int i = 0; i < titleTotal; ++i) {
    const std::string path = outputDir + VtsIfoName(i + 1);
    platform::FileHandle file = platform::RawOpen(path.c_str(), "rb");
    if (file == platform::kInvalidHandle) return 1;
    TitleSetAttributes& record = attributes[static_cast<size_t>(i)];
    const bool ok = platform::RawSeekTo(file, vtsi_mat::kAttributesStart) == 0 &&
                    platform::RawRead(record.data(), 1, record.size(), file) == record.size();
    platform::RawClose(file);
    if (!ok) return 1;
  }
  return 0;
}

int BuildVolumeInfo(const TitleTables& tables, const ConversionSettings& settings,
                    const std::vector<TitleSetAttributes>& attributes, ifo::IfoImage& image,
                    const VolumeMenu* menu) {
  image.bytes.clear();
  if (!TitlesFit(tables, attributes.size())) return 1;
  if (menu && (menu->pages.empty() || menu->vobSectors == 0 || menu->buttonsPerPage < 1)) return 1;
  // A repeated title never calls the menu chain; a title menu needs the table all the same.
  const bool withMenuChain = settings.playbackMode != kPlaybackRepeatTitle || menu != nullptr;
  // Every title set of a volume has the same television system (the builder
  // refuses a recording that mixes them); the menu domain declares it too.
  const VideoStandard standard = tables.titles[0].videoStandard;

  const IfoRegion mat = BeginTable(image);
  IfoRegion firstPlay = SubRegion(mat, vmgi_mat::kFpPgc);
  Put32(firstPlay, pgc::kPgcUopCtl, kFirstPlayUops);
  WriteCommandChain(firstPlay, {menu ? kCmdJumpSsVmgmTitleMenu : CmdJumpTt(1)});
  const uint32_t matLastByte = LastByteOf(mat);
  Extend(mat, vmgi_mat::kSize);

  const IfoRegion ttSrpt = BeginTable(image);
  WriteTtSrpt(ttSrpt, tables);
  uint32_t pgciUtSector = 0;
  if (withMenuChain) {
    const IfoRegion pgciUt = BeginTable(image);
    pgciUtSector = SectorOf(pgciUt);
    WritePgciUt(pgciUt, tables.titleTotal, standard, menu, settings.playbackMode);
  }
  const IfoRegion atrt = BeginTable(image);
  WriteVtsAtrt(atrt, attributes, tables.titleTotal);
  MenuSectors menuSectors;
  if (menu) {
    const IfoRegion cellAddresses = BeginTable(image);
    WriteMenuCellAddresses(cellAddresses, *menu);
    const IfoRegion vobuMap = BeginTable(image);
    WriteMenuVobuMap(vobuMap, *menu);
    menuSectors = {menu->vobSectors, SectorOf(cellAddresses), SectorOf(vobuMap), menu->wide};
  }
  const uint32_t infoSectors = FinishImage(image);

  if (!PlaceTitleSets(ttSrpt, tables, infoSectors, menuSectors.vobSectors)) {
    image.bytes.clear();
    return 1;
  }
  WriteVmgiMat(mat, infoSectors, tables.titleTotal, matLastByte, pgciUtSector, SectorOf(atrt),
               SectorOf(ttSrpt), standard, menuSectors, settings.prohibitedRegions);
  return 0;
}

namespace {

int WriteVolumeInfoFiles(const TitleTables& tables, const ConversionSettings& settings,
                         const std::string& outputDir, const VolumeMenu* menu) {
  if (tables.titleTotal < 1 || tables.titleTotal > ifo::kMaxTitleSets) return 1;
  std::vector<TitleSetAttributes> attributes;
  if (ReadTitleSetAttributes(outputDir, tables.titleTotal, attributes) != 0) return 1;
  ifo::IfoImage image;
  if (BuildVolumeInfo(tables, settings, attributes, image, menu) != 0) return 1;
  return ifo::WriteInfoFilePair(image, outputDir + kVideoTsIfo, outputDir + kVideoTsBup);
}

}  // namespace

int WriteVolumeInfo(const TitleTables& tables, const ConversionSettings& settings,
                    const std::string& outputDir) {
  return WriteVolumeInfoFiles(tables, settings, outputDir, nullptr);
}

int WriteVolumeInfoWithMenu(const TitleTables& tables, const ConversionSettings& settings,
                            const std::string& outputDir, const VolumeMenu& menu) {
  return WriteVolumeInfoFiles(tables, settings, outputDir, &menu);
}

}  // namespace kestrel
