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
// title set takes its IFO, its VOB sectors and its BUP. False when a sector
// number would not fit 32 bits.
bool PlaceTitleSets(IfoRegion ttSrpt, const TitleTables& tables, uint32_t volumeInfoSectors) {
  int64_t sector = 2 * int64_t{volumeInfoSectors};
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

void WritePgciUt(IfoRegion pgciUt, int titleTotal, VideoStandard standard) {
  using namespace vmgm_pgci_ut;
  const size_t unitOffset = kHeaderSize + kLuSrpSize;
  Put16(pgciUt, kLuNs, 1);
  PutText(pgciUt, kHeaderSize + kLangCd, kLanguageJapanese);
  Put8(pgciUt, kHeaderSize + kMenuExist, 0);
  Put32(pgciUt, kHeaderSize + kLuSa, static_cast<uint32_t>(unitOffset));

  const IfoRegion unit = SubRegion(pgciUt, unitOffset);
  const size_t chainOffset = kLuHeaderSize + kPgciSrpSize;
  Put16(unit, kPgciSrpNs, 1);
  Put32(unit, kLuHeaderSize + kPgcCat, 0);
  Put32(unit, kLuHeaderSize + kPgcSa, static_cast<uint32_t>(chainOffset));
  const IfoRegion chain = SubRegion(unit, chainOffset);
  // Playback time of the menu chain: 0 h 0 m 0 s 0 frames at the volume's rate.
  TimeCode zero{};
  FramesToTimeCode(zero, 0, TimeCodeRateOf(standard));
  PutTimeCode(chain, pgc::kPgcPbTm, zero);
  WriteCommandChain(chain, NextTitleCommands(titleTotal));
  Put32(unit, kLuEa, LastByteOf(unit));
  Put32(pgciUt, kPgciUtEa, LastByteOf(pgciUt));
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
void WriteVmgiMat(IfoRegion mat, uint32_t infoSectors, int titleTotal, uint32_t matLastByte,
                  uint32_t pgciUtSector, uint32_t atrtSector, uint32_t ttSrptSector,
                  VideoStandard standard) {
  using namespace vmgi_mat;
  PutText(mat, kVmgId, kVmgIdText);
  // No menu VOBs: the video manager is this file and its backup.
  Put32(mat, kVmgEa, 2 * infoSectors - 1);
  Put32(mat, kVmgiEa, infoSectors - 1);
  Put16(mat, kVern, kVersion);
  Put32(mat, kVmgCat, kCategoryRegion2);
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
  Put8(mat, kVmgmVAtr,
       standard == VideoStandard::k625_50 ? v_atr::kMpeg2PalNarrow : v_atr::kMpeg2NtscNarrow);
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
                    const std::vector<TitleSetAttributes>& attributes, ifo::IfoImage& image) {
  image.bytes.clear();
  if (!TitlesFit(tables, attributes.size())) return 1;
  // A repeated title never calls the menu chain.
  const bool withMenuChain = settings.playbackMode != kPlaybackRepeatTitle;
  // Every title set of a volume has the same television system (the builder
  // refuses a recording that mixes them); the menu domain declares it too.
  const VideoStandard standard = tables.titles[0].videoStandard;

  const IfoRegion mat = BeginTable(image);
  IfoRegion firstPlay = SubRegion(mat, vmgi_mat::kFpPgc);
  Put32(firstPlay, pgc::kPgcUopCtl, kFirstPlayUops);
  WriteCommandChain(firstPlay, {CmdJumpTt(1)});
  const uint32_t matLastByte = LastByteOf(mat);
  Extend(mat, vmgi_mat::kSize);

  const IfoRegion ttSrpt = BeginTable(image);
  WriteTtSrpt(ttSrpt, tables);
  uint32_t pgciUtSector = 0;
  if (withMenuChain) {
    const IfoRegion pgciUt = BeginTable(image);
    pgciUtSector = SectorOf(pgciUt);
    WritePgciUt(pgciUt, tables.titleTotal, standard);
  }
  const IfoRegion atrt = BeginTable(image);
  WriteVtsAtrt(atrt, attributes, tables.titleTotal);
  const uint32_t infoSectors = FinishImage(image);

  if (!PlaceTitleSets(ttSrpt, tables, infoSectors)) {
    image.bytes.clear();
    return 1;
  }
  WriteVmgiMat(mat, infoSectors, tables.titleTotal, matLastByte, pgciUtSector, SectorOf(atrt),
               SectorOf(ttSrpt), standard);
  return 0;
}

int WriteVolumeInfo(const TitleTables& tables, const ConversionSettings& settings,
                    const std::string& outputDir) {
  if (tables.titleTotal < 1 || tables.titleTotal > ifo::kMaxTitleSets) return 1;
  std::vector<TitleSetAttributes> attributes;
  if (ReadTitleSetAttributes(outputDir, tables.titleTotal, attributes) != 0) return 1;
  ifo::IfoImage image;
  if (BuildVolumeInfo(tables, settings, attributes, image) != 0) return 1;
  return ifo::WriteInfoFilePair(image, outputDir + kVideoTsIfo, outputDir + kVideoTsBup);
}

}  // namespace kestrel
