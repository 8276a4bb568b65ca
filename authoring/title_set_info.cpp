// Title set information writer: one title, one program chain, one program
// per chapter, no menus.

#include "authoring/title_set_info.h"

#include <vector>

#include "authoring/ifo_layout.h"
#include "authoring/info_writers.h"

namespace kestrel {

namespace {

using namespace ifo;

// Pictures wider than this are full D1; narrower ones taller than this are
// Half D1, the rest SIF (352 x 240 or 352 x 288).
constexpr int32_t kHalfWidthLimit = 360;
// The limits are inclusive: a 352 x 240 picture is still SIF, and 241 lines would make it Half D1.
constexpr int32_t kHalfHeightLimit525 = 240;
constexpr int32_t kHalfHeightLimit625 = 288;

// The ids of every cell, numbered as the navigation packs carry them.
std::vector<CellIds> NumberCells(const TitleLayout& title) {
  std::vector<CellIds> ids(static_cast<size_t>(title.cellTotal));
  CellIds current;
  for (int32_t c = 0; c < title.cellTotal; ++c) {
    // Each cell's ids build on those of the cell before, so the loop must run in cell order. Start
    // kinds discontinuity, continues, clock restart, discontinuity give VOB/cell 1/1, 1/2, 2/1,
    // 3/1.
    current = NextCellIds(current, title.cells[c].startKind);
    ids[static_cast<size_t>(c)] = current;
  }
  return ids;
}

// 1-based numbers of the cells that begin a program, in cell order.
std::vector<uint8_t> ProgramCells(const TitleLayout& title) {
  std::vector<uint8_t> cells;
  for (int32_t c = 0; c < title.cellTotal; ++c) {
    if (title.cells[c].chapterStart == 1) cells.push_back(static_cast<uint8_t>(c + 1));
  }
  return cells;
}

uint8_t CellCategory(const TitleLayout& title, int32_t c) {
  // The first cell has no cell before it to join, so its own start kind is ignored.
  if (c == 0) return c_pbi::kCatDiscontinuity;
  switch (title.cells[c].startKind) {
    case CellStart::kContinuesVob: return c_pbi::kCatSeamless;
    case CellStart::kClockRestart: return c_pbi::kCatSeamlessDiscontinuity;
    case CellStart::kDiscontinuity: break;
  }
  return c_pbi::kCatDiscontinuity;
}

// What the title's chain does when it ends, by playback method.
const NavCommand& PostCommand(int32_t playbackMode, int furtherTitles) {
  switch (playbackMode) {
    // Only this method looks at furtherTitles; the others end the same way whether or not titles
    // follow.
    case kPlaybackNextTitle: return furtherTitles != 0 ? kCmdCallVmgmPgc1 : kCmdExit;
    case kPlaybackEndless: return kCmdCallVmgmPgc1;
    case kPlaybackReturnToMenu: return kCmdCallVmgmPgc1;  // that chain goes back to the menu
    case kPlaybackRepeatTitle: return kCmdJumpVtsPttTitle1;
    default: return kCmdExit;  // kPlaybackStop, and any unknown method
  }
}

void PutAudioAttributes(IfoRegion attributes, int32_t audioFormat) {
  // Dolby Digital is the starting value, so a format that is neither LPCM nor MPEG-1 is declared
  // as Dolby Digital too.
  uint8_t coding = ast_atr::kDolbyDigital;
  uint8_t quantization = ast_atr::kDolbyDigital48k2ch;
  if (audioFormat == kAudioLpcm) {
    coding = ast_atr::kLinearPcm;
    quantization = ast_atr::kPcm48k2ch;
  } else if (audioFormat == kAudioMpeg1) {
    coding = ast_atr::kMpeg1;
    quantization = ast_atr::kPcm48k2ch;
  }
  Put8(attributes, ast_atr::kCodingMode, coding);
  Put8(attributes, ast_atr::kQuantization, quantization);
  PutText(attributes, ast_atr::kLangCode, kLanguageJapanese);
}

// Guards the writers below, which index the tables and narrow counts without checks of their own.
// The order matters: the index is checked before the title is looked up, and the cell total before
// the cells are walked.
bool TablesFit(const TitleTables& tables, int titleIndex) {
  if (titleIndex < 0 || titleIndex >= kMaxTitleSets) return false;
  const TitleLayout& title = tables.titles[titleIndex];
  if (title.cellTotal < 1 || title.cellTotal > kMaxCellsPerTitle) return false;
  if (title.cells[0].chapterStart != 1) return false;
  if (static_cast<int32_t>(ProgramCells(title).size()) != title.chapterTotal) return false;
  if (tables.timeMapTotal < 0 || tables.timeMapTotal > kMaxTimeMapEntries) return false;
  if (tables.vobuTotal < 0 || tables.vobuTotal > kVobuRoom) return false;
  // The sector total is later cast to unsigned, where a negative one would become huge.
  return title.cells[title.cellTotal].firstSector >= 0;
}

void WritePttSrpt(IfoRegion ptt, const std::vector<uint8_t>& programs) {
  using namespace vts_ptt_srpt;
  Put16(ptt, kVtsTtuNs, 1);
  Put32(ptt, kVtsTtuSa, kHeaderSize);
  for (size_t k = 0; k < programs.size(); ++k) {
    const size_t srp = kHeaderSize + k * kPttSrpSize;
    Put16(ptt, srp + kPttPgcn, 1);
    Put16(ptt, srp + kPttPgn, static_cast<uint32_t>(k + 1));
  }
  // Comes after the entries because it measures what has been written: one chapter gives 12 + 4 -
  // 1 = 15.
  Put32(ptt, kVtsPttSrptEa, LastByteOf(ptt));
}

// The title's program chain: programs, cells, post command.
void WriteTitlePgc(IfoRegion chain, const TitleLayout& title,
                   const std::vector<uint8_t>& programs, const std::vector<CellIds>& ids,
                   const NavCommand& postCommand) {
  // The offsets, counted from the chain's start, are worked out first because the header points at
  // tables written after it. One program and one cell put the commands at 0xEC, the map at 0xFC,
  // cell playback at 0xFE and cell position at 0x116. With 255 of each, the last table starts at
  // 252 + 256 + 24 * 255 = 6628, which still fits the 16-bit fields.
  const size_t cellCount = static_cast<size_t>(title.cellTotal);
  const size_t commandTable = pgc::kPgcGiSize;
  const size_t programMap = commandTable + pgc_cmdt::kHeaderSize + pgc_cmdt::kCommandSize;
  const size_t programMapBytes = (programs.size() + 1) / 2 * 2;  // even length
  const size_t cellPlayback = programMap + programMapBytes;
  const size_t cellPosition = cellPlayback + c_pbi::kSize * cellCount;

  Put8(chain, pgc::kPgcNsPrograms, static_cast<uint32_t>(programs.size()));
  Put8(chain, pgc::kPgcNsCells, static_cast<uint32_t>(cellCount));
  PutTimeCode(chain, pgc::kPgcPbTm, title.titlePlaybackTime);
  Put32(chain, pgc::kPgcUopCtl, 0);
  Put16(chain, pgc::kPgcAstCtl, pgc::kAstAvailable);  // audio stream 0
  for (size_t i = 0; i < pgc::kPgcSpPltCount; ++i) {
    Put32(chain, pgc::kPgcSpPlt + 4 * i, pgc::kPaletteEntry);
  }
  Put16(chain, pgc::kPgcCmdtSa, static_cast<uint32_t>(commandTable));
  Put16(chain, pgc::kPgcPgmapSa, static_cast<uint32_t>(programMap));
  Put16(chain, pgc::kCPbitSa, static_cast<uint32_t>(cellPlayback));
  Put16(chain, pgc::kCPositSa, static_cast<uint32_t>(cellPosition));

  const IfoRegion commands = SubRegion(chain, commandTable);
  Put16(commands, pgc_cmdt::kPreCmdNs, 0);
  Put16(commands, pgc_cmdt::kPostCmdNs, 1);
  Put16(commands, pgc_cmdt::kCCmdNs, 0);
  PutCommand(commands, pgc_cmdt::kHeaderSize, postCommand);
  // Taken before the program map is written behind the commands: the header and one command give 8
  // + 8 - 1 = 15.
  Put16(commands, pgc_cmdt::kCmdtEa, LastByteOf(commands));

  const IfoRegion map = SubRegion(chain, programMap);
  for (size_t k = 0; k < programs.size(); ++k) Put8(map, k, programs[k]);
  // An odd number of programs leaves a zero byte at the end: cells 1, 3 and 4 become 01 03 04 00.
  Extend(map, programMapBytes);

  for (size_t c = 0; c < cellCount; ++c) {
    const CellEntry& cell = title.cells[c];
    const IfoRegion entry = SubRegion(chain, cellPlayback + c * c_pbi::kSize);
    Put8(entry, c_pbi::kCCat, CellCategory(title, static_cast<int32_t>(c)));
    PutTimeCode(entry, c_pbi::kCPbtm, cell.cellPlaybackTime);
    // Sectors count from the start of the title. A first cell of 40 sectors in four equal VOBUs
    // has first sector 0, last VOBU 30 and last sector 39.
    Put32(entry, c_pbi::kCFvobuSa, static_cast<uint32_t>(cell.firstSector));
    Put32(entry, c_pbi::kCFilvuEa, 0);
    Put32(entry, c_pbi::kCLvobuSa, static_cast<uint32_t>(cell.lastVobuSector));
    Put32(entry, c_pbi::kCLvobuEa, static_cast<uint32_t>(cell.lastSector));
  }
  // The positions form a table of their own behind all the playback entries. WriteCAdt stores the
  // same ids, so both must work from one list.
  for (size_t c = 0; c < cellCount; ++c) {
    const IfoRegion entry = SubRegion(chain, cellPosition + c * c_posi::kSize);
    Put16(entry, c_posi::kCVobIdn, ids[c].vobId);
    Put8(entry, c_posi::kCIdn, ids[c].cellId);
  }
}

void WritePgcit(IfoRegion pgcit, const TitleLayout& title, const std::vector<uint8_t>& programs,
                const std::vector<CellIds>& ids, const NavCommand& postCommand) {
  using namespace vts_pgcit;
  const size_t chain = kHeaderSize + kSrpSize;
  Put16(pgcit, kVtsPgcSrpNs, 1);
  Put8(pgcit, kHeaderSize + kVtsPgcCat, kCatEntryTitle1);
  Put32(pgcit, kHeaderSize + kVtsPgcSa, static_cast<uint32_t>(chain));
  WriteTitlePgc(SubRegion(pgcit, chain), title, programs, ids, postCommand);
  // Covers the whole chain, so it follows WriteTitlePgc: one program and one cell give 16 + 252 +
  // 2 + 28 - 1 = 297.
  Put32(pgcit, kVtsPgcitEa, LastByteOf(pgcit));
}

void WriteTmapti(IfoRegion tmapti, const TitleTables& tables) {
  using namespace vts_tmapti;
  // The map follows its one search pointer at 8 + 4 = 12, and its entries begin at byte 16. An
  // empty time map still gets a header with a count of 0, and the table then ends at byte 15.
  const size_t mapOffset = kHeaderSize + kVtsTmapSrpSize;
  Put16(tmapti, kVtsTmapNs, 1);
  Put32(tmapti, kHeaderSize, static_cast<uint32_t>(mapOffset));
  const IfoRegion map = SubRegion(tmapti, mapOffset);
  Put8(map, kTmu, kTimeUnitSeconds);
  Put16(map, kMapEntNs, static_cast<uint32_t>(tables.timeMapTotal));
  for (int32_t i = 0; i < tables.timeMapTotal; ++i) {
    Put32(map, kMapEnt + kMapEntSize * static_cast<size_t>(i), tables.timeMap[i]);
  }
  Put32(tmapti, kVtsTmaptEa, LastByteOf(tmapti));
}

// Lists each cell's sector range with its ids. The end comes from the next cell's start and not
// from lastSector, so the ranges meet without a gap: starts 0 and 40 make the first cell end at
// 39.
void WriteCAdt(IfoRegion cAdt, const TitleLayout& title, const std::vector<CellIds>& ids) {
  using namespace vts_c_adt;
  // The count of VOB ids (the highest one, as they run from 1 without gaps).
  Put16(cAdt, kVobNs, ids.empty() ? 0u : ids.back().vobId);
  for (int32_t c = 0; c < title.cellTotal; ++c) {
    const IfoRegion entry = SubRegion(cAdt, kHeaderSize + kCAdiSize * static_cast<size_t>(c));
    Put16(entry, kCVobIdn, ids[static_cast<size_t>(c)].vobId);
    Put8(entry, kCIdn, ids[static_cast<size_t>(c)].cellId);
    Put32(entry, kCSa, static_cast<uint32_t>(title.cells[c].firstSector));
    // Row cellTotal holds the title's sector total, so the last cell ends at T - 1.
    Put32(entry, kCEa, static_cast<uint32_t>(title.cells[c + 1].firstSector) - 1);
  }
  Put32(cAdt, kCAdtEa, LastByteOf(cAdt));
}

void WriteVobuAdmap(IfoRegion admap, const TitleTables& tables) {
  using namespace vts_vobu_admap;
  // Gives the table its first four bytes even without VOBUs, so the end address below then comes
  // out as 3. With three VOBUs it is 4 + 12 - 1 = 15.
  Put32(admap, kVobuAdmapEa, 0);
  for (int32_t v = 0; v < tables.vobuTotal; ++v) {
    Put32(admap, kHeaderSize + kVobuSaSize * static_cast<size_t>(v),
          static_cast<uint32_t>(tables.vobus[v].navSector));
  }
  Put32(admap, kVobuAdmapEa, LastByteOf(admap));
}

// Where each table begins, in sectors from the start of the image. BuildTitleSetInfo fills it in
// table by table and WriteVtsiMat copies it out. Sector 0 belongs to VTSI_MAT, so a placed table
// is never at 0.
struct TableSectors {
  uint32_t pttSrpt = 0;
  uint32_t pgcit = 0;
  uint32_t tmapti = 0;
  uint32_t cAdt = 0;
  uint32_t vobuAdmap = 0;
};

// Runs last although it fills the first sector, as it needs the table positions and the image's
// final size. With 6 information sectors and 25 title sectors, the set ends at 25 + 12 - 1 = 36
// and the VOBs begin at sector 6.
void WriteVtsiMat(IfoRegion mat, const TableSectors& sectors, uint32_t infoSectors,
                  uint32_t titleSectors, uint8_t videoAttribute, uint8_t resolution,
                  int32_t audioFormat) {
  using namespace vtsi_mat;
  PutText(mat, kVtsId, kVtsIdText);
  // The title set on the volume: the IFO, the VOB files, then the BUP.
  Put32(mat, kVtsEa, titleSectors + 2 * infoSectors - 1);
  Put32(mat, kVtsiEa, infoSectors - 1);
  Put16(mat, kVern, kVersion);
  Put32(mat, kVtsiMatEa, static_cast<uint32_t>(kSize - 1));
  Put32(mat, kVtsttVobsSa, infoSectors);
  Put32(mat, kVtsPttSrptSa, sectors.pttSrpt);
  Put32(mat, kVtsPgcitSa, sectors.pgcit);
  Put32(mat, kVtsTmaptSa, sectors.tmapti);
  Put32(mat, kVtsCAdtSa, sectors.cAdt);
  Put32(mat, kVtsVobuAdmapSa, sectors.vobuAdmap);
  Put8(mat, kVtsmVAtr, videoAttribute);
  Put16(mat, kVtsmSpstNs, 1);
  Put8(mat, kVtsVAtr, videoAttribute);
  Put8(mat, kVtsVAtr + 1, resolution);
  Put16(mat, kVtsAstNs, 1);
  PutAudioAttributes(SubRegion(mat, kVtsAstAtr), audioFormat);
}

}  // namespace

uint8_t VideoAttributeByte(const ConversionSettings& settings, VideoStandard standard) {
  const uint8_t system = standard == VideoStandard::k625_50 ? v_atr::kTvSystem625_50 : 0;
  return (settings.wideAspect != 0 ? v_atr::kMpeg2NtscWide : v_atr::kMpeg2NtscNarrow) | system;
}

uint8_t ResolutionByte(const ConversionSettings& settings, const TitleLayout& title) {
  const int32_t halfHeightLimit =
      title.videoStandard == VideoStandard::k625_50 ? kHalfHeightLimit625 : kHalfHeightLimit525;
  // Settings 0 and 1 decide whatever the picture size; other values go by size. A 352 x 288
  // picture is SIF in 625/50 but Half D1 in 525/60.
  if (settings.resolution == 0) return v_atr::kResolution720x480;
  if (settings.resolution == 1) return v_atr::kResolution352x480;
  if (title.pictureWidth > kHalfWidthLimit) return v_atr::kResolution720x480;
  if (title.pictureHeight > halfHeightLimit) return v_atr::kResolution352x480;
  return v_atr::kResolution352x240;
}

int BuildTitleSetInfo(const TitleTables& tables, int titleIndex, int furtherTitles,
                      const ConversionSettings& settings, ifo::IfoImage& image) {
  // Cleared before the checks, so a refusal leaves an empty image and not an earlier title's
  // bytes.
  image.bytes.clear();
  if (!TablesFit(tables, titleIndex)) return 1;
  const TitleLayout& title = tables.titles[titleIndex];
  const std::vector<uint8_t> programs = ProgramCells(title);
  const std::vector<CellIds> ids = NumberCells(title);

  const IfoRegion mat = BeginTable(image);
  // Reserves the first sector, so the tables start at sector 1. Its fields are filled in at the
  // end, once the positions are known.
  Extend(mat, vtsi_mat::kSize);
  TableSectors sectors;
  IfoRegion table = BeginTable(image);
  sectors.pttSrpt = SectorOf(table);
  WritePttSrpt(table, programs);
  table = BeginTable(image);
  sectors.pgcit = SectorOf(table);
  WritePgcit(table, title, programs, ids, PostCommand(settings.playbackMode, furtherTitles));
  table = BeginTable(image);
  sectors.tmapti = SectorOf(table);
  WriteTmapti(table, tables);
  table = BeginTable(image);
  sectors.cAdt = SectorOf(table);
  WriteCAdt(table, title, ids);
  table = BeginTable(image);
  sectors.vobuAdmap = SectorOf(table);
  WriteVobuAdmap(table, tables);
  const uint32_t infoSectors = FinishImage(image);

  WriteVtsiMat(mat, sectors, infoSectors, static_cast<uint32_t>(title.cells[title.cellTotal].firstSector),
               VideoAttributeByte(settings, title.videoStandard), ResolutionByte(settings, title),
               settings.audioFormat);
  return 0;
}

// Writes one image as both IFO and BUP, with file names numbered from 1. outputDir is joined to
// the names as it stands, so it must end in a separator. Refused tables return 1 before a file is
// touched.
int WriteTitleSetInfo(TitleTables& tables, int titleIndex, int furtherTitles,
                      const ConversionSettings& settings, const std::string& outputDir) {
  ifo::IfoImage image;
  if (BuildTitleSetInfo(tables, titleIndex, furtherTitles, settings, image) != 0) return 1;
  // Stored before the files are written, so it is set even if writing then fails.
  tables.titles[titleIndex].infoSectors = static_cast<int32_t>(image.bytes.size() / kSectorBytes);
  return ifo::WriteInfoFilePair(image, outputDir + VtsIfoName(titleIndex + 1),
                                outputDir + VtsBupName(titleIndex + 1));
}

}  // namespace kestrel
