#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/ifo_layout.h"
#include "authoring/ifo_test_support.h"
#include "authoring/info_writers.h"
#include "authoring/volume_info.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

struct TitleRecipe {
  std::vector<CellRecipe> cells;
  int wideAspect = 0;
  double extraBytes = 0;  // added to bytesWritten, to test the rounding to sectors
};

class VolumeInfoTest : public IfoFileTest {
 protected:
  std::string out = folder.path();

  // Writes the title sets one after another, as the builder does.
  void WriteTitleSets(const std::vector<TitleRecipe>& titles, int playbackMode) {
    for (size_t t = 0; t < titles.size(); ++t) {
      FillTitle(*tables, int(t), titles[t].cells);
      tables->titles[t].bytesWritten += titles[t].extraBytes;
      const int further = t + 1 < titles.size() ? 1 : 0;
      ASSERT_EQ(WriteTitleSetInfo(*tables, int(t), further, Settings(playbackMode, titles[t].wideAspect), out), 0);
    }
    tables->titleTotal = int(titles.size());
  }
  std::vector<uint8_t> WriteVolume(int playbackMode) {
    EXPECT_EQ(WriteVolumeInfo(*tables, Settings(playbackMode), out), 0);
    std::vector<uint8_t> ifo = FileBytes(out + "VIDEO_TS.IFO");
    EXPECT_EQ(FileBytes(out + "VIDEO_TS.BUP"), ifo);
    return ifo;
  }
};

// One title with next-title playback: every byte of the file, for a 525/60
// and a 625/50 title set (the menu domain declares the same system, and its
// chain's zero playback time carries that system's frame-rate code).
TEST_F(VolumeInfoTest, OneTitleHasEveryFieldInPlace) {
  struct Standard { VideoStandard standard; uint8_t videoAttribute, frameRateCode; };
  for (const Standard k : {Standard{VideoStandard::k525_60, 0x43, 0xC0}, Standard{VideoStandard::k625_50, 0x53, 0x40}}) {
    SCOPED_TRACE(k.videoAttribute == 0x53 ? "625/50" : "525/60");
    FillTitle(*tables, 0, {CellRecipe{25, 3, 2, 1, 5}});
    tables->titles[0].videoStandard = k.standard;
    ASSERT_EQ(WriteTitleSetInfo(*tables, 0, 0, Settings(0), out), 0);
    tables->titleTotal = 1;
    ASSERT_EQ(tables->titles[0].infoSectors, 6);
    const std::vector<uint8_t> ifo = WriteVolume(0);
    ASSERT_EQ(ifo.size(), 4 * kSector);
    const std::vector<uint8_t> vts = FileBytes(out + "VTS_01_0.IFO");
    const size_t tt = kSector, ut = 2 * kSector, chain = ut + 32, atrt = 3 * kSector;
    const std::vector<Field> fields = {
        {"VMG_ID", 0x000, Text("DVDVIDEO-VMG")},
        {"VMG_EA = 2S - 1", 0x00C, BE32(7)},
        {"VMGI_EA = S - 1", 0x01C, BE32(3)},
        {"VERN", 0x020, {0x00, 0x10}},
        {"VMG_CAT: region 2 only", 0x022, {0x00, 0xFD, 0x00, 0x00}},
        {"VLMS_ID", 0x026, {0x00, 0x01, 0x00, 0x01, 0x01}},
        {"VTS_Ns", 0x03E, BE16(1)},
        {"PVR_ID", 0x040, Text("CORMORANT_VOLUME")},
        {"VMGI_MAT_EA", 0x080, BE32(0x4FB)},
        {"FP_PGCI_SA", 0x084, BE32(0x400)},
        {"TT_SRPT_SA", 0x0C4, BE32(1)},
        {"VMGM_PGCI_UT_SA", 0x0C8, BE32(2)},
        {"VTS_ATRT_SA", 0x0D0, BE32(3)},
        {"VMGM_V_ATR", 0x100, {k.videoAttribute}},
        {"VMGM_AST_Ns", 0x102, BE16(1)},
        {"VMGM_AST_ATR", 0x104, {0x00, 0xC1}},
        {"VMGM_SPST_Ns", 0x154, BE16(1)},
        {"FP_PGC UOP", 0x408, {0x01, 0xFF, 0xFF, 0xEF}},
        {"FP_PGC CMDT_SA", 0x4E4, BE16(0xEC)},
        {"FP_PGC CMDT", 0x4EC, {0, 1, 0, 0, 0, 0, 0, 0x0F}},
        {"FP_PGC JumpTT 1", 0x4F4, {0x30, 0x02, 0, 0, 0, 0x01, 0, 0}},
        // Titles.
        {"TT_Ns", tt + 0, BE16(1)},
        {"TT_SRPT_EA", tt + 4, BE32(19)},
        {"TT_SRP 1", tt + 8, Join({{0x14, 0x01}, BE16(1), BE16(0), {0x01, 0x01}, BE32(8)})},
        // Menu chain table.
        {"LU_Ns", ut + 0, BE16(1)},
        {"VMGM_PGCI_UT_EA", ut + 4, BE32(275 + 16)},
        {"LU_SRP", ut + 8, Join({Text("ja"), {0x00, 0x00}, BE32(16)})},
        {"PGCI_SRP_Ns", ut + 16, BE16(1)},
        {"LU_EA", ut + 20, BE32(259 + 16)},
        {"PGCI_SRP", ut + 24, Join({BE32(0), BE32(16)})},
        {"menu PGC_PB_TM", chain + 0x04, {0x00, 0x00, 0x00, k.frameRateCode}},
        {"menu PGC_CMDT_SA", chain + 0xE4, BE16(0xEC)},
        {"menu PGC_CMDT", chain + 0xEC, Join({BE16(2), BE16(0), BE16(0), BE16(7 + 16)})},
        {"GPRM0 = SPRM4", chain + 0xF4, {0x61, 0, 0, 0, 0, 0x84, 0, 0}},
        {"JumpTT 1", chain + 0xFC, {0x30, 0x02, 0, 0, 0, 0x01, 0, 0}},
        // Title set attributes.
        {"VTS_Ns", atrt + 0, BE16(1)},
        {"VTS_ATRT_EA", atrt + 4, BE32(7 + 780)},
        {"VTS_ATR_SA", atrt + 8, BE32(12)},
        {"VTS_ATR_EA, VTS_CAT", atrt + 12, Join({BE32(775), BE32(0)})},
        {"VTS_ATR attributes", atrt + 20, std::vector<uint8_t>(vts.begin() + 0x100, vts.begin() + 0x400)},
    };
    testing::ExpectFieldsAndZeros(ifo, fields);
    EXPECT_EQ(vts[0x200], k.videoAttribute);
  }
}

TEST_F(VolumeInfoTest, ThreeTitlesEndless) {
  WriteTitleSets({{{CellRecipe{30, 3, 2, 1, 1}}, 0, 0},
                  {{CellRecipe{20, 2, 2, 1, 1}, CellRecipe{20, 2, 0, 1, 1}}, 1, 1500},  // rounds up
                  {{CellRecipe{10, 1, 2, 1, 1}}, 0, 0}},
                 1);
  const std::vector<uint8_t> ifo = WriteVolume(1);
  const uint32_t s = 3 + (8 + 780 * 3 + 2047) / 2048;
  ASSERT_EQ(ifo.size(), s * kSector);

  const size_t commands = 2 * kSector + 32 + 0xEC;
  EXPECT_EQ(GetBE16(ifo.data() + commands), 6u);
  EXPECT_EQ(GetBE16(ifo.data() + commands + 6), 7u + 16 * 3);
  const std::vector<uint8_t> expected = {
      0x61, 0, 0, 0,    0, 0x84, 0, 0,     // GPRM0 = SPRM4
      0x71, 0, 0, 0x01, 0, 0x01, 0, 0,     // GPRM1 = 1
      0x30, 0x22, 0, 0, 0, 0x02, 0, 0x01,  // if GPRM0 == GPRM1 JumpTT 2
      0x71, 0, 0, 0x01, 0, 0x02, 0, 0,     // GPRM1 = 2
      0x30, 0x22, 0, 0, 0, 0x03, 0, 0x01,  // if GPRM0 == GPRM1 JumpTT 3
      0x30, 0x02, 0, 0, 0, 0x01, 0, 0};    // JumpTT 1
  EXPECT_EQ(std::vector<uint8_t>(ifo.begin() + commands + 8, ifo.begin() + commands + 8 + 48), expected);

  // Each title set: its IFO, its VOB sectors, its BUP.
  uint32_t start = 2 * s;
  const uint32_t vobSectors[] = {30, 40 + 1, 10};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* srp = ifo.data() + kSector + 8 + 12 * i;
    EXPECT_EQ(GetBE16(srp + 2), uint32_t(tables->titles[i].chapterTotal));
    EXPECT_EQ(srp[6], i + 1);
    EXPECT_EQ(GetBE32(srp + 8), start);
    start += vobSectors[i] + 2 * uint32_t(tables->titles[i].infoSectors);
    // The attribute record repeats the set's video attribute byte twice.
    const uint8_t* record = ifo.data() + 3 * kSector + 8 + 4 * 3 + 776 * i;
    EXPECT_EQ(GetBE32(ifo.data() + 3 * kSector + 8 + 4 * i), uint32_t(8 + 4 * 3 + 776 * i));
    EXPECT_EQ(record[0x008], i == 1 ? 0x4E : 0x43);
    EXPECT_EQ(record[0x108], i == 1 ? 0x4E : 0x43);
  }
}

TEST_F(VolumeInfoTest, LayoutByPlaybackMethod) {
  struct Case { const char* purpose; int mode; uint32_t sectors, pgciUt, atrt; };
  const Case cases[] = {{"next title", 0, 4, 2, 3},
                        {"endless", 1, 4, 2, 3},
                        {"stop after each title: the menu chain stays", 2, 4, 2, 3},
                        {"repeat within the title: no menu chain", 3, 3, 0, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.purpose);
    WriteTitleSets({{{CellRecipe{}}}}, k.mode);
    const std::vector<uint8_t> ifo = WriteVolume(k.mode);
    ASSERT_EQ(ifo.size(), k.sectors * kSector);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vmgi_mat::kVmgEa), 2 * k.sectors - 1);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vmgi_mat::kVmgmPgciUtSa), k.pgciUt);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vmgi_mat::kVtsAtrtSa), k.atrt);
    EXPECT_EQ(GetBE16(ifo.data() + k.atrt * kSector), 1u);
    EXPECT_EQ(GetBE32(ifo.data() + kSector + 16), 2 * k.sectors);
  }
}

TEST_F(VolumeInfoTest, MissingOrShortTitleSetInfoWritesNothing) {
  WriteTitleSets({{{CellRecipe{}}}, {{CellRecipe{}}}, {{CellRecipe{}}}}, 0);
  std::filesystem::remove(out + "VTS_02_0.IFO");
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  EXPECT_FALSE(std::filesystem::exists(out + "VIDEO_TS.IFO"));
  EXPECT_FALSE(std::filesystem::exists(out + "VIDEO_TS.BUP"));

  WriteTitleSets({{{CellRecipe{}}}, {{CellRecipe{}}}}, 0);
  std::filesystem::resize_file(out + "VTS_02_0.IFO", 0x3FF);  // one byte short of the attributes
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  EXPECT_FALSE(std::filesystem::exists(out + "VIDEO_TS.IFO"));
}

TEST_F(VolumeInfoTest, RefusesVolumesThatDoNotFit) {
  WriteTitleSets({{{CellRecipe{}}}}, 0);
  tables->titleTotal = 0;
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  tables->titleTotal = 100;  // title set numbers end at 99
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  tables->titleTotal = 1;
  tables->titles[0].infoSectors = 0;
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  EXPECT_FALSE(std::filesystem::exists(out + "VIDEO_TS.IFO"));
}

// A full file system: VIDEO_TS.IFO fits, VIDEO_TS.BUP does not.
TEST_F(VolumeInfoTest, FullFileSystemFailsAndKeepsTheIfo) {
  testing::Tmpfs disk(folder.File("small"), "size=36k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  out = disk.folder() + "/";
  WriteTitleSets({{{CellRecipe{}}}}, 0);  // 2 x 12 KiB of title set information
  EXPECT_EQ(WriteVolumeInfo(*tables, Settings(), out), 1);
  EXPECT_EQ(FileBytes(out + "VIDEO_TS.IFO").size(), 4 * kSector);
  EXPECT_LT(FileBytes(out + "VIDEO_TS.BUP").size(), 4 * kSector);
}

// libdvdread, as a player's reader, opens the written volume and finds every
// table as intended, without a complaint.
TEST_F(VolumeInfoTest, LibdvdreadReadsTheVolume) {
  out = folder.File("VIDEO_TS/");
  std::filesystem::create_directory(out);
  const std::vector<TitleRecipe> titles = {
      {{CellRecipe{60, 6, 2, 1, 2}, CellRecipe{40, 4, 0, 1, 3}}, 0, 0},
      {{CellRecipe{30, 3, 2, 1, 1}, CellRecipe{30, 3, 0, 0, 2}, CellRecipe{50, 5, 1, 1, 4}}, 1, 0},
      {{CellRecipe{20, 2, 2, 1, 1}}, 0, 0}};
  struct Kept { TitleLayout layout; std::vector<int32_t> vobus; std::vector<uint32_t> timeMap; };
  std::vector<Kept> kept;
  for (size_t t = 0; t < titles.size(); ++t) {
    FillTitle(*tables, int(t), titles[t].cells, t == 1 ? 352 : 720, t == 1 ? 240 : 480);
    const int further = t + 1 < titles.size() ? 1 : 0;
    ASSERT_EQ(WriteTitleSetInfo(*tables, int(t), further, Settings(0, titles[t].wideAspect, 2, int(t)), out), 0);
    Kept k{tables->titles[t], {}, {}};
    for (int v = 0; v < tables->vobuTotal; ++v) k.vobus.push_back(tables->vobus[v].navSector);
    k.timeMap.assign(tables->timeMap.begin(), tables->timeMap.begin() + tables->timeMapTotal);
    kept.push_back(k);
    // The VOB file the tables describe, sparse.
    const std::string vob = out + VobFileName(int(t) + 1, 1);
    ASSERT_TRUE(kestrel::testing::WriteWholeFile(vob, ""));
    std::filesystem::resize_file(vob, uint64_t(k.layout.cells[k.layout.cellTotal].firstSector) * kSector);
  }
  tables->titleTotal = 3;
  ASSERT_EQ(WriteVolumeInfo(*tables, Settings(0), out), 0);

  testing::DvdReader reader(folder.path());
  ASSERT_NE(reader.dvd, nullptr);
  {
    testing::IfoHandle vmg(reader.dvd, 0);
    ASSERT_NE(vmg.ifo, nullptr);
    const vmgi_mat_t& mat = *vmg.ifo->vmgi_mat;
    EXPECT_EQ(std::string(mat.vmg_identifier, 12), "DVDVIDEO-VMG");
    EXPECT_EQ(mat.vmg_nr_of_title_sets, 3);
    EXPECT_EQ(mat.vmgi_last_sector, 4u);  // S = 3 + 2 sectors of attributes
    EXPECT_EQ(std::string(mat.provider_identifier), "CORMORANT_VOLUME");
    ASSERT_NE(vmg.ifo->first_play_pgc, nullptr);
    ASSERT_EQ(vmg.ifo->first_play_pgc->command_tbl->nr_of_pre, 1);
    EXPECT_EQ(testing::CommandBytes(vmg.ifo->first_play_pgc->command_tbl->pre_cmds[0]),
              (std::vector<uint8_t>{0x30, 0x02, 0, 0, 0, 0x01, 0, 0}));
    ASSERT_NE(vmg.ifo->pgci_ut, nullptr);
    const pgc_t* menu = vmg.ifo->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(menu->command_tbl->nr_of_pre, 6);
    EXPECT_EQ(menu->nr_of_cells, 0);

    const tt_srpt_t& tt = *vmg.ifo->tt_srpt;
    ASSERT_EQ(tt.nr_of_srpts, 3);
    uint32_t start = 2 * 5;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tt.title[i].nr_of_ptts, kept[i].layout.chapterTotal);
      EXPECT_EQ(tt.title[i].title_set_nr, i + 1);
      EXPECT_EQ(tt.title[i].vts_ttn, 1);
      EXPECT_EQ(tt.title[i].title_set_sector, start);
      start += uint32_t(kept[i].layout.cells[kept[i].layout.cellTotal].firstSector) +
               2 * uint32_t(kept[i].layout.infoSectors);
    }
    ASSERT_EQ(vmg.ifo->vts_atrt->nr_of_vtss, 3);
    EXPECT_EQ(vmg.ifo->vts_atrt->vts[1].vtstt_vobs_video_attr.display_aspect_ratio, 3);
  }
  const std::vector<uint8_t> postCommands[] = {{0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00},
                                               {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00},
                                               {0x30, 0x01, 0, 0, 0, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TitleLayout& layout = kept[i].layout;
    testing::IfoHandle vts(reader.dvd, i + 1);
    ASSERT_NE(vts.ifo, nullptr);
    const vtsi_mat_t& mat = *vts.ifo->vtsi_mat;
    EXPECT_EQ(std::string(mat.vts_identifier, 12), "DVDVIDEO-VTS");
    EXPECT_EQ(mat.vtstt_vobs, uint32_t(layout.infoSectors));
    EXPECT_EQ(mat.vts_video_attr.display_aspect_ratio, i == 1 ? 3 : 0);
    const int audioFormats[] = {0, 4, 2};  // AC-3, LPCM, MPEG-1
    EXPECT_EQ(mat.vts_audio_attr[0].audio_format, audioFormats[i]);
    EXPECT_EQ(mat.vts_audio_attr[0].lang_code, ('j' << 8) | 'a');

    const ttu_t& ttu = vts.ifo->vts_ptt_srpt->title[0];
    ASSERT_EQ(ttu.nr_of_ptts, layout.chapterTotal);
    for (int k = 0; k < ttu.nr_of_ptts; ++k) {
      EXPECT_EQ(ttu.ptt[k].pgcn, 1);
      EXPECT_EQ(ttu.ptt[k].pgn, k + 1);
    }
    const pgc_t& pgc = *vts.ifo->vts_pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(vts.ifo->vts_pgcit->pgci_srp[0].entry_id, 0x81);
    EXPECT_EQ(pgc.nr_of_programs, layout.chapterTotal);
    ASSERT_EQ(pgc.nr_of_cells, layout.cellTotal);
    EXPECT_EQ(pgc.playback_time.second, layout.titlePlaybackTime[2]);
    EXPECT_EQ(pgc.playback_time.frame_u, layout.titlePlaybackTime[3]);
    ASSERT_EQ(pgc.command_tbl->nr_of_post, 1);
    EXPECT_EQ(testing::CommandBytes(pgc.command_tbl->post_cmds[0]), postCommands[i]);
    int program = 0;
    for (int c = 0; c < layout.cellTotal; ++c) {
      SCOPED_TRACE(c);
      const CellEntry& cell = layout.cells[c];
      if (cell.chapterStart) {
        EXPECT_EQ(pgc.program_map[program++], c + 1);
      }
      const cell_playback_t& play = pgc.cell_playback[c];
      EXPECT_EQ(play.first_sector, uint32_t(cell.firstSector));
      EXPECT_EQ(play.last_vobu_start_sector, uint32_t(cell.lastVobuSector));
      EXPECT_EQ(play.last_sector, uint32_t(cell.lastSector));
      EXPECT_EQ(play.playback_time.second, cell.cellPlaybackTime[2]);
      EXPECT_EQ(play.stc_discontinuity, c == 0 || cell.startKind != CellStart::kContinuesVob ? 1u : 0u);
      EXPECT_EQ(play.seamless_play, c > 0 && cell.startKind != CellStart::kDiscontinuity ? 1u : 0u);
      const cell_adr_t& adr = vts.ifo->vts_c_adt->cell_adr_table[c];
      EXPECT_EQ(adr.vob_id, pgc.cell_position[c].vob_id_nr);
      EXPECT_EQ(adr.cell_id, pgc.cell_position[c].cell_nr);
      EXPECT_EQ(adr.start_sector, uint32_t(cell.firstSector));
      EXPECT_EQ(adr.last_sector, uint32_t(layout.cells[c + 1].firstSector - 1));
    }
    EXPECT_EQ(program, layout.chapterTotal);

    const vobu_admap_t& admap = *vts.ifo->vts_vobu_admap;
    ASSERT_EQ((admap.last_byte + 1 - 4) / 4, kept[i].vobus.size());
    for (size_t v = 0; v < kept[i].vobus.size(); ++v) {
      EXPECT_EQ(admap.vobu_start_sectors[v], uint32_t(kept[i].vobus[v]));
    }
    const vts_tmap_t& tmap = vts.ifo->vts_tmapt->tmap[0];
    EXPECT_EQ(tmap.tmu, 3);
    ASSERT_EQ(tmap.nr_of_entries, kept[i].timeMap.size());
    for (size_t e = 0; e < kept[i].timeMap.size(); ++e) EXPECT_EQ(tmap.map_ent[e], kept[i].timeMap[e]);

    dvd_file_t* vobs = DVDOpenFile(reader.dvd, i + 1, DVD_READ_TITLE_VOBS);
    ASSERT_NE(vobs, nullptr);
    EXPECT_EQ(DVDFileSize(vobs), layout.cells[layout.cellTotal].firstSector);
    DVDCloseFile(vobs);
  }
  for (const std::string& warning : reader.warnings) ADD_FAILURE() << "libdvdread: " << warning;
}

}  // namespace
}  // namespace kestrel
