/*
 * Writes title sets through WriteTitleSetInfo into a temporary folder and compares the bytes that
 * reach the disk with offsets and values worked out by hand. Most tests follow the same path:
 * FillTitle lays out cells and VOBUs in the shared tables, a test may then overwrite totals or the
 * television system, the fixture's Write produces and cross-checks both files, and the test reads
 * fields from the returned IFO. Overrides have to come between filling and writing. The last tests
 * call the writer directly, since they expect it to fail, and look at what is left in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/ifo_layout.h"
#include "authoring/ifo_test_support.h"
#include "authoring/info_writers.h"
#include "authoring/title_set_info.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

// Turns a time code into the byte vector that a Field and the vector comparisons take, in the
// order in which the file holds its four bytes.
std::vector<uint8_t> TimeBytes(const TimeCode& t) { return {t[0], t[1], t[2], t[3]}; }

// Title indexes are 0-based here while file names count from 1, so the helpers add one: index 2
// reads VTS_03_0.IFO.
class TitleSetInfoTest : public IfoFileTest {
 protected:

  std::vector<uint8_t> Ifo(int t) { return FileBytes(folder.File(VtsIfoName(t + 1))); }
  std::vector<uint8_t> Bup(int t) { return FileBytes(folder.File(VtsBupName(t + 1))); }
  // Writes title t and returns its IFO, after checking the BUP and the sizes.
  std::vector<uint8_t> Write(int t, int further, const ConversionSettings& settings) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one. After a failed write the checks below still run on whatever the folder
    // holds.
    EXPECT_EQ(WriteTitleSetInfo(*tables, t, further, settings, folder.path()), 0);
    std::vector<uint8_t> ifo = Ifo(t);
    // infoSectors is read after the call because writing the title set is what updates it;
    // TableLengthsInSectors changes the totals after filling and relies on that.
    EXPECT_EQ(ifo.size(), size_t(tables->titles[t].infoSectors) * kSector);
    EXPECT_EQ(Bup(t), ifo);
    return ifo;
  }
};

// A title of one cell and one chapter: every byte of the file.
TEST_F(TitleSetInfoTest, OneCellTitleHasEveryFieldInPlace) {
  FillTitle(*tables, 0, {CellRecipe{25, 3, 2, 1, 5}});  // VOBUs at 0, 8, 16; one time map entry
  const std::vector<uint8_t> ifo = Write(0, 0, Settings());
  // Fatal on purpose: the fixed offsets below hold only while each table takes exactly one sector.
  ASSERT_EQ(tables->titles[0].infoSectors, 6);  // 5 + one sector of VOBU addresses
  // The expected times are taken from the tables, so this test checks where they are placed and
  // not how they were computed.
  const TimeCode cellTime = tables->titles[0].cells[0].cellPlaybackTime;
  const TimeCode titleTime = tables->titles[0].titlePlaybackTime;
  // The chain follows the table's 8-byte header and its single 8-byte search pointer, hence 16
  // bytes into the table.
  const size_t ptt = 1 * kSector, pgcit = 2 * kSector, tmapt = 3 * kSector, cadt = 4 * kSector,
               admap = 5 * kSector, chain = pgcit + 16;
  // End addresses name the last byte, counted from the start of their own table, so each is the
  // length less one. The chain table has 16 bytes before the chain, 0xFC of chain header and
  // commands, 2 of program map, 24 of cell playback and 4 of cell position: 298 bytes, end address
  // 297. VTS_EA counts sectors in the same way: 25 of video plus two 6-sector information files
  // end at sector 36.
  std::vector<Field> fields = {
      {"VTS_ID", 0x000, Text("DVDVIDEO-VTS")},
      {"VTS_EA = T + 2I - 1", 0x00C, BE32(25 + 12 - 1)},
      {"VTSI_EA = I - 1", 0x01C, BE32(5)},
      {"VERN", 0x020, {0x00, 0x11}},
      {"VTSI_MAT_EA", 0x080, BE32(0x7FF)},
      {"VTSTT_VOBS_SA", 0x0C4, BE32(6)},
      {"VTS_PTT_SRPT_SA", 0x0C8, BE32(1)},
      {"VTS_PGCIT_SA", 0x0CC, BE32(2)},
      {"VTS_TMAPT_SA", 0x0D4, BE32(3)},
      {"VTS_C_ADT_SA", 0x0E0, BE32(4)},
      {"VTS_VOBU_ADMAP_SA", 0x0E4, BE32(5)},
      {"VTSM_V_ATR", 0x100, {0x43}},
      {"VTSM_SPST_Ns", 0x154, {0x00, 0x01}},
      {"VTS_V_ATR", 0x200, {0x43, 0x00}},
      {"VTS_AST_Ns", 0x202, {0x00, 0x01}},
      {"VTS_AST_ATR", 0x204, {0x04, 0xC1, 'j', 'a'}},
      // Chapter search.
      {"VTS_TTU_Ns", ptt + 0, BE16(1)},
      {"VTS_PTT_SRPT_EA", ptt + 4, BE32(15)},
      {"VTS_TTU_SA", ptt + 8, BE32(12)},
      {"PTT 1", ptt + 12, {0x00, 0x01, 0x00, 0x01}},
      // Program chain table.
      {"VTS_PGCI_SRP_Ns", pgcit + 0, BE16(1)},
      {"VTS_PGCIT_EA", pgcit + 4, BE32(267 + 2 + 28)},
      {"VTS_PGC_CAT", pgcit + 8, {0x81}},
      {"VTS_PGCI_SA", pgcit + 12, BE32(16)},
      {"PGC_CNT", chain + 0x02, {1, 1}},
      {"PGC_PB_TM", chain + 0x04, TimeBytes(titleTime)},
      {"PGC_AST_CTL 0", chain + 0x0C, {0x80, 0x00}},
      {"PGC_CMDT_SA..C_POSIT_SA", chain + 0xE4, Join({BE16(0xEC), BE16(0xFC), BE16(0xFE), BE16(0x116)})},
      {"PGC_CMDT", chain + 0xEC, {0, 0, 0, 1, 0, 0, 0, 0x0F}},
      {"post command: Exit", chain + 0xF4, {0x30, 0x01, 0, 0, 0, 0, 0, 0}},
      {"PGC_PGMAP", chain + 0xFC, {0x01, 0x00}},
      {"C_PBI 1", chain + 0xFE,
       Join({{0x02, 0, 0, 0}, TimeBytes(cellTime), BE32(0), BE32(0), BE32(16), BE32(24)})},
      {"C_POSI 1", chain + 0x116, {0x00, 0x01, 0x00, 0x01}},
      // Time map.
      {"VTS_TMAP_Ns", tmapt + 0, BE16(1)},
      {"VTS_TMAPT_EA", tmapt + 4, BE32(15 + 4)},
      {"VTS_TMAP_SRP", tmapt + 8, BE32(12)},
      {"TMU", tmapt + 12, {3}},
      {"MAP_ENT_Ns", tmapt + 14, BE16(1)},
      {"MAP_ENT", tmapt + 16, BE32(8)},
      // Cell addresses.
      {"VOB_Ns", cadt + 0, BE16(1)},
      {"C_ADT_EA", cadt + 4, BE32(7 + 12)},
      {"C_ADI 1", cadt + 8, Join({BE16(1), {1, 0}, BE32(0), BE32(24)})},
      // VOBU addresses.
      {"VOBU_ADMAP_EA", admap + 0, BE32(3 + 12)},
      {"VOBU_SA", admap + 4, Join({BE32(0), BE32(8), BE32(16)})},
  };
  // Sixteen 4-byte entries from 0xA4 run up to 0xE4, where the chain's four table addresses begin.
  for (size_t i = 0; i < 16; ++i) {
    fields.push_back({"PGC_SP_PLT", chain + 0xA4 + 4 * i, {0x00, 0x10, 0x80, 0x80}});
  }
  testing::ExpectFieldsAndZeros(ifo, fields);
}

// Programs, cell kinds, VOB and cell ids, several VOBUs and time map entries.
TEST_F(TitleSetInfoTest, CellsChaptersAndIds) {
  // Every VOBU covers 10 sectors (40/4, 30/3, 20/2, 10/1), so the cells begin at 0, 40, 70 and 90.
  // A clock restart or a discontinuity moves to the next VOB id and starts again at cell id 1; a
  // continuing cell keeps the VOB id and counts the cell id up.
  FillTitle(*tables, 2, {CellRecipe{40, 4, 2, 1, 2},    // first cell: always 0x02, VOB 1 cell 1
                         CellRecipe{30, 3, 0, 0, 3},    // continues: 0x08, VOB 1 cell 2
                         CellRecipe{20, 2, 1, 1, 4},    // clock restart: 0x0A, VOB 2 cell 1
                         CellRecipe{10, 1, 2, 1, 5}});  // discontinuity: 0x02, VOB 3 cell 1
  const std::vector<uint8_t> ifo = Write(2, 1, Settings(2));
  ASSERT_TRUE(std::filesystem::exists(folder.File("VTS_03_0.IFO")));
  const size_t chain = 2 * kSector + 16;
  const auto be16 = [&](size_t at) { return GetBE16(ifo.data() + at); };
  const auto be32 = [&](size_t at) { return GetBE32(ifo.data() + at); };

  // The second cell starts no chapter and so belongs to program 1: three programs, four cells.
  EXPECT_EQ(ifo[chain + 2], 3);  // programs
  EXPECT_EQ(ifo[chain + 3], 4);  // cells
  EXPECT_EQ(be16(chain + 0xE8), 0x100u) << "P' = 4: cell playback table after 0xFC + 4";
  EXPECT_EQ(be16(chain + 0xEA), 0x100u + 24 * 4);
  // Each byte is the 1-based number of a program's first cell. The fourth pads three programs to
  // an even length, which moves the cell playback table to 0x100.
  EXPECT_EQ(std::vector<uint8_t>(ifo.begin() + chain + 0xFC, ifo.begin() + chain + 0x100),
            (std::vector<uint8_t>{1, 3, 4, 0}));
  EXPECT_EQ(be32(2 * kSector + 4), 267u + 4 + 28 * 4);

  struct Expected { uint8_t category; uint32_t first, lastVobu, last; uint16_t vob; uint8_t cell; };
  const Expected cells[] = {{0x02, 0, 30, 39, 1, 1}, {0x08, 40, 60, 69, 1, 2},
                            {0x0A, 70, 80, 89, 2, 1}, {0x02, 90, 90, 99, 3, 1}};
  // Start addresses in the header count sectors from the start of the file.
  const size_t cadt = GetBE32(ifo.data() + ifo::vtsi_mat::kVtsCAdtSa) * kSector;
  // One cell is described in three tables with different strides: 24 bytes for playback, 4 for
  // position and 12 for its address.
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const size_t pbi = chain + 0x100 + 24 * c;
    EXPECT_EQ(ifo[pbi], cells[c].category);
    EXPECT_EQ(std::vector<uint8_t>(ifo.begin() + pbi + 4, ifo.begin() + pbi + 8),
              TimeBytes(tables->titles[2].cells[c].cellPlaybackTime));
    EXPECT_EQ(be32(pbi + 8), cells[c].first);
    EXPECT_EQ(be32(pbi + 16), cells[c].lastVobu);
    EXPECT_EQ(be32(pbi + 20), cells[c].last);
    const size_t posi = chain + 0x100 + 24 * 4 + 4 * c;
    EXPECT_EQ(be16(posi), cells[c].vob);
    EXPECT_EQ(ifo[posi + 3], cells[c].cell);
    const size_t adi = cadt + 8 + 12 * c;
    EXPECT_EQ(be16(adi), cells[c].vob);
    EXPECT_EQ(ifo[adi + 2], cells[c].cell);
    EXPECT_EQ(be32(adi + 4), cells[c].first);
    // A cell's address range runs up to the sector before the next cell, 40 - 1 = 39 for the
    // first; the last cell has no successor and ends with the title at 99.
    EXPECT_EQ(be32(adi + 8), c < 3 ? cells[c + 1].first - 1 : 99u);
  }
  EXPECT_EQ(be16(cadt), 3u) << "VOB_Ns counts the VOB ids (1, 1, 2, 3), not the cells";
  EXPECT_EQ(be32(cadt + 4), 7u + 12 * 4);

  for (uint32_t k = 0; k < 3; ++k) {  // chapter k is program k + 1 of chain 1
    // The high half is the chain and the low half the program, so k = 2 expects 0x00010003. The
    // entries follow the 8-byte header and one 4-byte title pointer.
    EXPECT_EQ(be32(kSector + 12 + 4 * k), 0x00010000u + k + 1);
  }
  const size_t tmapt = GetBE32(ifo.data() + ifo::vtsi_mat::kVtsTmaptSa) * kSector;
  ASSERT_EQ(be16(tmapt + 14), uint32_t(tables->timeMapTotal));
  // The whole 32-bit entry is compared, so a cell change mark in bit 31 must reach the file too.
  for (int i = 0; i < tables->timeMapTotal; ++i) EXPECT_EQ(be32(tmapt + 16 + 4 * i), tables->timeMap[i]);
  const size_t admap = GetBE32(ifo.data() + ifo::vtsi_mat::kVtsVobuAdmapSa) * kSector;
  ASSERT_EQ(be32(admap), 3u + 4 * 10);
  for (int v = 0; v < 10; ++v) EXPECT_EQ(be32(admap + 4 + 4 * v), uint32_t(tables->vobus[v].navSector));
}

// Table lengths round up to whole sectors independently of each other.
TEST_F(TitleSetInfoTest, TableLengthsInSectors) {
  struct Case { const char* purpose; int cells; int timeMap; int vobus; };
  // The limits follow from the table headers: 16 + 4 * 508 and 4 + 4 * 511 are both exactly 2048
  // bytes. For the chain table, 61 cells need 268 + 62 + 1708 = 2038 bytes and 62 cells need 268 +
  // 62 + 1736 = 2066, one sector against two.
  const Case cases[] = {
      {"empty lists", 1, 0, 0},
      {"time map exactly one sector", 1, 508, 0},
      {"time map one entry over", 1, 509, 0},
      {"VOBU map exactly one sector", 1, 0, 511},
      {"VOBU map one entry over", 1, 0, 512},
      {"255 cells, each a chapter", 255, 0, 255},
      {"61 cells: program chain table fills one sector", 61, 0, 61},
      {"62 cells: program chain table just over one sector", 62, 0, 62},
      {"full VOBU table", 1, 65535, kVobuRoom},
  };
  const auto sectors = [](size_t bytes) { return uint32_t((bytes + kSector - 1) / kSector); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.purpose);
    std::vector<CellRecipe> cells(size_t(k.cells), CellRecipe{2, 1, 0, 1, 1});
    FillTitle(*tables, 0, cells);
    // Set after FillTitle so that the case's totals are the ones written. Only the table sizes
    // matter here, so the entries behind the totals are not compared.
    tables->vobuTotal = k.vobus;
    tables->timeMapTotal = k.timeMap;
    const std::vector<uint8_t> ifo = Write(0, 0, Settings());
    const uint32_t p = uint32_t(k.cells), c = uint32_t(k.cells), pEven = (p + 1) / 2 * 2;
    // The constants are the fixed bytes of each table, present even when its list is empty, so no
    // table takes less than a sector. With 255 cells the five tables take 1, 4, 1, 2 and 1
    // sectors.
    const uint32_t s2 = sectors(12 + 4 * p), s3 = sectors(268 + pEven + 28 * c),
                   s4 = sectors(16 + 4 * uint32_t(k.timeMap)), s5 = sectors(8 + 12 * c),
                   s6 = sectors(4 + 4 * uint32_t(k.vobus));
    const uint32_t infoSectors = 1 + s2 + s3 + s4 + s5 + s6;
    EXPECT_EQ(uint32_t(tables->titles[0].infoSectors), infoSectors);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsPgcitSa), 1 + s2);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsTmaptSa), 1 + s2 + s3);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsCAdtSa), 1 + s2 + s3 + s4);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsVobuAdmapSa), 1 + s2 + s3 + s4 + s5);
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsttVobsSa), infoSectors);
    // Each cell is 2 sectors long, and the information sectors count twice, for the IFO and the
    // BUP. With 255 cells: 510 + 2 * 10 - 1 = 529.
    EXPECT_EQ(GetBE32(ifo.data() + ifo::vtsi_mat::kVtsEa), uint32_t(2 * k.cells) + 2 * infoSectors - 1);
  }
}

// The video attribute byte declares 525/60 (0x43, 0x4E) or 625/50 (0x53,
// 0x5E); the resolution codes mean 480 or 576 lines, and the automatic
// choice takes 288 lines as SIF for 625/50 as 240 for 525/60.
TEST_F(TitleSetInfoTest, VideoAndAudioAttributes) {
  // Resolution 0 is D1, 1 Half D1 and 2 automatic; audio 0 is AC-3, 1 LPCM and 2 MPEG-1. The
  // picture size decides the code only for the automatic choice, which is why the fixed rows may
  // pair Half D1 with 720x480.
  struct Case { const char* purpose; int wide, resolution, width, height, audio; uint8_t video, res; std::vector<uint8_t> audioBytes; bool pal = false; };
  const Case cases[] = {
      {"4:3 D1 AC-3", 0, 0, 352, 240, 0, 0x43, 0x00, {0x04, 0xC1, 'j', 'a'}},
      {"16:9 Half D1 LPCM", 1, 1, 720, 480, 1, 0x4E, 0x10, {0x84, 0x01, 'j', 'a'}},
      {"auto 720x480, MPEG-1", 0, 2, 720, 480, 2, 0x43, 0x00, {0x40, 0x01, 'j', 'a'}},
      {"auto 352x480", 0, 2, 352, 480, 0, 0x43, 0x10, {0x04, 0xC1, 'j', 'a'}},
      {"auto 352x240", 1, 2, 352, 240, 0, 0x4E, 0x18, {0x04, 0xC1, 'j', 'a'}},
      {"auto without a sequence header", 0, 2, 0, 0, 0, 0x43, 0x18, {0x04, 0xC1, 'j', 'a'}},
      {"PAL 4:3 D1", 0, 0, 720, 576, 0, 0x53, 0x00, {0x04, 0xC1, 'j', 'a'}, true},
      {"PAL 16:9 Half D1, LPCM", 1, 1, 352, 576, 1, 0x5E, 0x10, {0x84, 0x01, 'j', 'a'}, true},
      {"PAL auto 720x576", 1, 2, 720, 576, 0, 0x5E, 0x00, {0x04, 0xC1, 'j', 'a'}, true},
      {"PAL auto 352x576", 0, 2, 352, 576, 0, 0x53, 0x10, {0x04, 0xC1, 'j', 'a'}, true},
      {"PAL auto 352x288", 0, 2, 352, 288, 2, 0x53, 0x18, {0x40, 0x01, 'j', 'a'}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.purpose);
    FillTitle(*tables, 0, {CellRecipe{}}, k.width, k.height);
    // The system belongs to the title and not to the settings. Both values are assigned because
    // all rows share the same tables.
    tables->titles[0].videoStandard = k.pal ? VideoStandard::k625_50 : VideoStandard::k525_60;
    const std::vector<uint8_t> ifo = Write(0, 0, Settings(0, k.wide, k.resolution, k.audio));
    EXPECT_EQ(ifo[0x100], k.video);
    EXPECT_EQ(ifo[0x200], k.video);
    EXPECT_EQ(ifo[0x201], k.res);
    EXPECT_EQ(std::vector<uint8_t>(ifo.begin() + 0x204, ifo.begin() + 0x208), k.audioBytes);
  }
}

// Only mode 0 depends on whether another title follows; modes 1, 2 and 3 expect the same command
// either way.
TEST_F(TitleSetInfoTest, PostCommandByPlaybackMethod) {
  const std::vector<uint8_t> callSS = {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00};
  const std::vector<uint8_t> exitCmd = {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> jumpPtt = {0x30, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  // The command is held by reference, so the vectors above must outlive the case list.
  struct Case { int mode, further; const std::vector<uint8_t>& command; };
  const Case cases[] = {{0, 1, callSS}, {0, 0, exitCmd}, {1, 1, callSS}, {1, 0, callSS},
                        {2, 1, exitCmd}, {2, 0, exitCmd}, {3, 1, jumpPtt}, {3, 0, jumpPtt}};
  FillTitle(*tables, 0, {CellRecipe{}});
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << k.mode << " further " << k.further);
    const std::vector<uint8_t> ifo = Write(0, k.further, Settings(k.mode));
    // The program chain table begins at sector 2 and its chain 16 bytes in; the command table at
    // 0xEC has an 8-byte header, which puts the first post command at 0xF4.
    const size_t command = 2 * kSector + 16 + 0xF4;
    EXPECT_EQ(std::vector<uint8_t>(ifo.begin() + command, ifo.begin() + command + 8), k.command);
  }
}

// Tables that the file cannot express are refused before anything is written.
TEST_F(TitleSetInfoTest, RefusesTablesThatDoNotFit) {
  // Each spoil function breaks one rule in tables that are otherwise valid, so a refusal can be
  // put down to that rule.
  struct Case { const char* purpose; int title; void (*spoil)(TitleTables&, int); };
  const Case cases[] = {
      {"title set 100", 99, [](TitleTables&, int) {}},
      {"negative title index", -1, [](TitleTables&, int) {}},
      {"no cell", 0, [](TitleTables& t, int i) { t.titles[i].cellTotal = 0; }},
      {"256 cells", 0, [](TitleTables& t, int i) { t.titles[i].cellTotal = 256; }},
      {"chapter total differs from the chapter cells", 0, [](TitleTables& t, int i) { t.titles[i].chapterTotal = 1; }},
      {"first cell not a chapter", 0, [](TitleTables& t, int i) {
         // The total is lowered together with the mark, from 2 to 1, so the chapter count still
         // agrees and only the rule about the first cell can refuse the title.
         t.titles[i].cells[0].chapterStart = 0;
         t.titles[i].chapterTotal -= 1;
       }},
      {"65,536 time map entries", 0, [](TitleTables& t, int) { t.timeMapTotal = kTimeMapRoom; }},
      {"VOBU total beyond the table", 0, [](TitleTables& t, int) { t.vobuTotal = kVobuRoom + 1; }},
      {"negative VOBU total", 0, [](TitleTables& t, int) { t.vobuTotal = -1; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.purpose);
    // The tables need a valid slot to fill even when the index under test is not one: -1 fills
    // slot 0, while the writer below still gets -1.
    const int t = k.title >= 0 && k.title < kMaxTitles ? k.title : 0;
    FillTitle(*tables, t, {CellRecipe{10, 1, 2, 1, 1}, CellRecipe{10, 1, 0, 1, 1}});
    tables->titles[t].infoSectors = 77;
    k.spoil(*tables, t);
    EXPECT_EQ(WriteTitleSetInfo(*tables, k.title, 0, Settings(), folder.path()), 1);
    // The folder is shared by all rows, so a file left by one would fail the later ones as well.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

TEST_F(TitleSetInfoTest, MissingFolderFails) {
  FillTitle(*tables, 0, {CellRecipe{}});
  // The tables are valid, which leaves the absent folder as the only reason to fail.
  EXPECT_EQ(WriteTitleSetInfo(*tables, 0, 0, Settings(), folder.File("absent/")), 1);
}

// A full file system: the IFO fits, the BUP does not.
TEST_F(TitleSetInfoTest, FullFileSystemFailsAndKeepsTheIfo) {
  // 16 KiB hold the 12 KiB IFO and leave 4 KiB, two of the six sectors that the BUP needs.
  testing::Tmpfs disk(folder.File("small"), "size=16k");
  // Mounting may not be permitted where the tests run; the test is then skipped and does not count
  // as failed.
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  FillTitle(*tables, 0, {CellRecipe{}});  // six sectors: 12 KiB
  const std::string out = disk.folder() + "/";
  EXPECT_EQ(WriteTitleSetInfo(*tables, 0, 0, Settings(), out), 1);
  // This holds only while the IFO is written before the BUP and a failed BUP does not remove it.
  EXPECT_EQ(FileBytes(out + "VTS_01_0.IFO").size(), 6 * kSector);
  EXPECT_LT(FileBytes(out + "VTS_01_0.BUP").size(), 6 * kSector);
}

}  // namespace
}  // namespace kestrel
