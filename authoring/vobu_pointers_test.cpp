#include "authoring/vobu_pointers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "authoring/progress_bar.h"
#include "authoring/small_file_system.h"
#include "platform/files.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

constexpr uint32_t kPoints = SRI_POINTS_TO_VOBU;
constexpr uint32_t kBetween = SRI_VOBUS_BETWEEN;
constexpr uint32_t kEnd = 0x3FFFFFFF;
constexpr uint32_t kEndPassed = 0x7FFFFFFF;
constexpr uint32_t kNoVideo = 0xBFFFFFFF;

// A title's VOBU table built VOBU by VOBU: navigation sector, cell, SCR.
struct Title {
  std::vector<VobuEntry> vobus;
  NavRingTimes scrs{};
  int32_t lastVideoVobu = 0;

  void Add(int32_t navSector, uint8_t cell, uint32_t scr) {
    const int32_t v = static_cast<int32_t>(vobus.size());
    vobus.push_back({navSector, static_cast<uint8_t>(VobFileOfTitleSector(navSector)), cell});
    scrs[v % kNavRingSlots] = scr;
    lastVideoVobu = v;
  }
  // VOBUs `count` of one cell, `ticks` apart, with uneven sector gaps so that
  // a pointer to the wrong VOBU shows.
  void AddCell(int count, uint8_t cell, uint32_t ticks) {
    for (int i = 0; i < count; ++i) {
      const int32_t sector = vobus.empty() ? 0 : vobus.back().navSector + 3 + int32_t(vobus.size() % 4);
      const uint32_t scr = vobus.empty() ? 1000 : scrs[(vobus.size() - 1) % kNavRingSlots] + ticks;
      Add(sector, cell, scr);
    }
  }
  int32_t Nav(int32_t v) const { return vobus[v].navSector; }
  uint32_t Fwd(int32_t j, int32_t to) const { return uint32_t(Nav(to) - Nav(j)) | kPoints; }
  uint32_t Bwd(int32_t j, int32_t to) const { return uint32_t(Nav(j) - Nav(to)) | kPoints; }
  VobuSri Sri(int32_t j) const {
    const int32_t total = static_cast<int32_t>(vobus.size());
    return ComputeVobuSri(vobus, lastVideoVobu, j, NavWindowWhilePatching(j, total), scrs);
  }
};

std::array<uint32_t, 19> AllEnd() {
  std::array<uint32_t, 19> a;
  a.fill(kEnd);
  return a;
}

TEST(VobuSriLayout, EntriesLandAtTheirOffsetsAndReadBack) {
  VobuSri sri;
  sri.nextVideo = 0x01010101;
  for (int i = 0; i < 19; ++i) sri.forward[i] = 0x10000000u + uint32_t(i);
  sri.nextVobu = 0x02020202;
  sri.prevVobu = 0x03030303;
  for (int i = 0; i < 19; ++i) sri.backward[i] = 0x20000000u + uint32_t(i);
  sri.prevVideo = 0x04040404;
  std::vector<uint8_t> pack(kSectorBytes, 0xEE);
  WriteVobuSri(pack.data(), sri);
  // Offsets written out by hand: 120 s forward first, 0.5 s forward last.
  EXPECT_EQ(GetBE32(&pack[0x4F1]), 0x01010101u);
  EXPECT_EQ(GetBE32(&pack[0x4F5]), 0x10000012u);  // forward 120 s
  EXPECT_EQ(GetBE32(&pack[0x53D]), 0x10000000u);  // forward 0.5 s
  EXPECT_EQ(GetBE32(&pack[0x541]), 0x02020202u);
  EXPECT_EQ(GetBE32(&pack[0x545]), 0x03030303u);
  EXPECT_EQ(GetBE32(&pack[0x549]), 0x20000000u);  // backward 0.5 s
  EXPECT_EQ(GetBE32(&pack[0x591]), 0x20000012u);  // backward 120 s
  EXPECT_EQ(GetBE32(&pack[0x595]), 0x04040404u);
  EXPECT_EQ(pack[0x4F0], 0xEE);
  EXPECT_EQ(pack[0x599], 0xEE);
  EXPECT_EQ(ReadVobuSri(pack.data()), sri);
}

TEST(VobuSri, SingleVobuTitlePointsNowhere) {
  Title t;
  t.AddCell(1, 1, 0);
  const VobuSri sri = t.Sri(0);
  EXPECT_EQ(sri.forward, AllEnd());
  EXPECT_EQ(sri.backward, AllEnd());
  EXPECT_EQ(sri.nextVobu, kEnd);
  EXPECT_EQ(sri.prevVobu, kEnd);
  EXPECT_EQ(sri.nextVideo, kNoVideo);
  EXPECT_EQ(sri.prevVideo, kNoVideo);
}

TEST(VobuSri, VobusHalfASecondApartPointStepByStep) {
  Title t;
  t.AddCell(10, 1, 45000);
  // First VOBU: entry i reaches VOBU i + 1 (45,000 ticks is not beyond 0.5 s);
  // the last VOBU ends the search without a VOBU beyond step 8.
  VobuSri first = t.Sri(0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(first.forward[i], t.Fwd(0, i + 1)) << i;
  for (int i = 8; i < 19; ++i) EXPECT_EQ(first.forward[i], kEnd) << i;
  EXPECT_EQ(first.backward, AllEnd());
  EXPECT_EQ(first.nextVobu, t.Fwd(0, 1));
  EXPECT_EQ(first.nextVideo, t.Fwd(0, 1));
  EXPECT_EQ(first.prevVobu, kEnd);
  EXPECT_EQ(first.prevVideo, kNoVideo);

  VobuSri last = t.Sri(9);
  EXPECT_EQ(last.forward, AllEnd());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(last.backward[i], t.Bwd(9, 8 - i)) << i;
  for (int i = 8; i < 19; ++i) EXPECT_EQ(last.backward[i], kEnd) << i;
  EXPECT_EQ(last.nextVobu, kEnd);
  EXPECT_EQ(last.nextVideo, kNoVideo);
  EXPECT_EQ(last.prevVobu, t.Bwd(9, 8));
  EXPECT_EQ(last.prevVideo, t.Bwd(9, 8));
}

TEST(VobuSri, VobusAFifthOfASecondApartMarkSkippedVobus) {
  Title t;
  t.AddCell(2, 1, 18000);   // VOBUs before j
  t.AddCell(3, 1, 18000);   // j = 2 and two more
  t.AddCell(2, 1, 18000);   // four after j in all
  const VobuSri sri = t.Sri(2);
  // 0.5 s reaches VOBU j + 2 (0.4 s), passing one VOBU; 1 s: one more VOBU
  // (0.8 s) follows but none lies beyond 1 s.
  EXPECT_EQ(sri.forward[0], t.Fwd(2, 4) | kBetween);
  EXPECT_EQ(sri.forward[1], kEndPassed);
  for (int i = 2; i < 19; ++i) EXPECT_EQ(sri.forward[i], kEnd) << i;
  // Two VOBUs behind it (0.2 and 0.4 s) and nothing beyond 0.5 s.
  EXPECT_EQ(sri.backward[0], kEndPassed);
  for (int i = 1; i < 19; ++i) EXPECT_EQ(sri.backward[i], kEnd) << i;
}

TEST(VobuSri, LongStepsReachTheVobuAtOrBeforeTheirTime) {
  Title t;
  t.AddCell(200, 1, 90000);  // one VOBU a second
  const VobuSri sri = t.Sri(0);
  // Nothing lies within 0.5 s: the entry names VOBU j itself (distance 0).
  EXPECT_EQ(sri.forward[0], kPoints);
  EXPECT_EQ(sri.forward[1], t.Fwd(0, 1));
  EXPECT_EQ(sri.forward[14], t.Fwd(0, 7));               // 7.5 s
  EXPECT_EQ(sri.forward[15], t.Fwd(0, 10) | kBetween);   // 10 s
  EXPECT_EQ(sri.forward[16], t.Fwd(0, 30) | kBetween);   // 30 s
  EXPECT_EQ(sri.forward[17], t.Fwd(0, 60) | kBetween);   // 60 s
  EXPECT_EQ(sri.forward[18], t.Fwd(0, 120) | kBetween);  // 120 s
  const VobuSri back = t.Sri(199);
  EXPECT_EQ(back.backward[18], t.Bwd(199, 79) | kBetween);
}

TEST(VobuSri, NoPointerCrossesACellBoundary) {
  Title t;
  t.AddCell(5, 1, 45000);
  t.AddCell(5, 2, 45000);
  const VobuSri lastOfFirst = t.Sri(4);
  EXPECT_EQ(lastOfFirst.forward, AllEnd());
  EXPECT_EQ(lastOfFirst.nextVobu, kEnd);
  EXPECT_EQ(lastOfFirst.nextVideo, kNoVideo);
  EXPECT_EQ(lastOfFirst.prevVobu, t.Bwd(4, 3));
  const VobuSri firstOfSecond = t.Sri(5);
  EXPECT_EQ(firstOfSecond.backward, AllEnd());
  EXPECT_EQ(firstOfSecond.prevVobu, kEnd);
  EXPECT_EQ(firstOfSecond.prevVideo, kNoVideo);
  EXPECT_EQ(firstOfSecond.nextVobu, t.Fwd(5, 6));
  EXPECT_EQ(firstOfSecond.forward[0], t.Fwd(5, 6));
}

TEST(VobuSri, VideoLessTailPointsBackToTheLastVideo) {
  Title t;
  t.AddCell(8, 1, 45000);
  t.lastVideoVobu = 5;
  EXPECT_EQ(t.Sri(4).nextVideo, t.Fwd(4, 5));
  EXPECT_EQ(t.Sri(5).nextVideo, kNoVideo);
  EXPECT_EQ(t.Sri(6).nextVideo, kNoVideo);
  EXPECT_EQ(t.Sri(6).prevVideo, t.Bwd(6, 5));
  EXPECT_EQ(t.Sri(7).prevVideo, t.Bwd(7, 5));
  EXPECT_EQ(t.Sri(7).prevVobu, t.Bwd(7, 6));
  EXPECT_EQ(t.Sri(7).nextVobu, kEnd);
}

TEST(VobuSri, WindowFollowsTheRing) {
  EXPECT_EQ(NavWindowWhilePatching(0, 2000).first, 0);
  EXPECT_EQ(NavWindowWhilePatching(0, 2000).end, 960);
  EXPECT_EQ(NavWindowWhilePatching(1000, 2000).first, 520);
  EXPECT_EQ(NavWindowWhilePatching(1000, 2000).end, 1480);
  EXPECT_EQ(NavWindowWhilePatching(1999, 2000).first, 1519);
  EXPECT_EQ(NavWindowWhilePatching(1999, 2000).end, 2000);
  EXPECT_EQ(NavWindowWhilePatching(100, 300).end, 300);
}

// ---- The pass over real files ----

// VOBUs this far apart put a search step right at each end of the ring:
// 479 of them span at most 60 s (5,393,540 ticks), 480 more than 60 s.
constexpr uint32_t kRingSpacing = 11260;
constexpr uint8_t kFillerByte = 0x5C;

// A navigation pack as the builder leaves it: pack header with SCR, the
// same time as VOBU_S_PTM, its own title sector in NV_PCK_LBN, VOBU_SRI
// still zero.
std::vector<uint8_t> NavPack(int32_t navSector, uint32_t scr) {
  std::vector<uint8_t> p(kSectorBytes, 0);
  PutBE32(&p[0], 0x000001BA);
  WritePackScr(p.data(), scr, 0);
  PutBE32(&p[nav_pack::kVobuSPtm], scr);
  PutBE32(&p[nav_pack::kDsiStartCode], 0x000001BF);
  PutBE32(&p[nav_pack::kDsiNvPckLbn], uint32_t(navSector));
  return p;
}

bool WriteSectorAt(platform::FileHandle h, int64_t sector, const uint8_t* bytes) {
  return platform::RawSeekTo(h, uint64_t(sector) * kSectorBytes) == 0 &&
         platform::RawWrite(bytes, 1, kSectorBytes, h) == kSectorBytes;
}

std::vector<uint8_t> ReadSectorAt(const std::string& path, int64_t sector) {
  std::vector<uint8_t> s(kSectorBytes, 0);
  platform::FileHandle h = platform::RawOpen(path.c_str(), "rb");
  if (h == platform::kInvalidHandle) return {};
  if (platform::RawSeekTo(h, uint64_t(sector) * kSectorBytes) != 0 ||
      platform::RawRead(s.data(), 1, kSectorBytes, h) != kSectorBytes)
    s.clear();
  platform::RawClose(h);
  return s;
}

// Writes the title's VOB files: each VOBU a navigation pack and one filler
// sector. The files are sparse, so a full first VOB file costs nothing.
void WriteVobFiles(const std::string& folder, const TitleTables& tables, const std::vector<uint32_t>& scrs,
                   int32_t sectorsInLastFile) {
  const std::vector<uint8_t> filler(kSectorBytes, kFillerByte);
  int currentFile = 0;
  platform::FileHandle h = platform::kInvalidHandle;
  for (int32_t v = 0; v < tables.vobuTotal; ++v) {
    const VobuEntry& e = tables.vobus[v];
    if (e.vobFile != currentFile) {
      if (h != platform::kInvalidHandle) {
        // Complete the full file up to its last sector.
        ASSERT_TRUE(WriteSectorAt(h, kVobFileSectors - 1, filler.data()));
        platform::RawClose(h);
      }
      currentFile = e.vobFile;
      h = platform::RawOpen((folder + VobFileName(1, currentFile)).c_str(), "wb");
      ASSERT_NE(h, platform::kInvalidHandle);
    }
    const int64_t at = SectorInVobFile(e.navSector);
    ASSERT_TRUE(WriteSectorAt(h, at, NavPack(e.navSector, scrs[v]).data()));
    ASSERT_TRUE(WriteSectorAt(h, at + 1, filler.data()));
  }
  ASSERT_TRUE(WriteSectorAt(h, sectorsInLastFile - 1, filler.data()));
  platform::RawClose(h);
}

TEST(UpdateVobuPointers, RingCarriesTwoThousandVobusAcrossTwoFiles) {
  testing::TempFolder folder;
  auto tables = std::make_unique<TitleTables>();
  // VOBUs 0..999 at the end of VTS_01_1.VOB, 1000..1999 at the start of
  // VTS_01_2.VOB, two sectors each, kRingSpacing apart, one cell.
  std::vector<uint32_t> scrs;
  for (int32_t v = 0; v < 2000; ++v) {
    const int32_t n = kVobFileSectors - 2000 + 2 * v;
    tables->vobus[v] = {n, static_cast<uint8_t>(VobFileOfTitleSector(n)), 1};
    scrs.push_back(5000 + uint32_t(v) * kRingSpacing);
  }
  tables->vobuTotal = 2000;
  tables->lastVideoVobu = 1999;
  ASSERT_EQ(tables->vobus[999].vobFile, 1);
  ASSERT_EQ(tables->vobus[1000].vobFile, 2);
  ASSERT_NO_FATAL_FAILURE(WriteVobFiles(folder.path(), *tables, scrs, 2000));

  ChunkBuffer chunk;
  testing::ScriptedUserInterface ui;
  testing::ScriptedUserInterface drawing;
  auto window = drawing.OpenProgressWindow("", nullptr);
  const platform::Rect bar{10, 10, 210, 30};
  ASSERT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 0);
  EXPECT_EQ(ui.dispatchCount, 2000);
  // One bar per VOBU loaded (frame, done, rest); the last one is all cyan.
  ASSERT_EQ(drawing.fills.size(), 3u * 2000);
  EXPECT_EQ(drawing.fills[drawing.fills.size() - 2].brush, kPointerBarColour);
  EXPECT_EQ(drawing.fills[drawing.fills.size() - 2].rect.right, bar.right - 1);

  const std::string vob1 = folder.File("VTS_01_1.VOB");
  const std::string vob2 = folder.File("VTS_01_2.VOB");
  auto packOf = [&](int32_t v) {
    const VobuEntry& e = tables->vobus[v];
    return ReadSectorAt(e.vobFile == 1 ? vob1 : vob2, SectorInVobFile(e.navSector));
  };
  for (int32_t v : {0, 479, 480, 999, 1000, 1001, 1519, 1520, 1999}) {
    const std::vector<uint8_t> pack = packOf(v);
    ASSERT_EQ(pack.size(), kSectorBytes) << v;
    // The pack at its own place, everything but VOBU_SRI as it was.
    std::vector<uint8_t> expected = NavPack(tables->vobus[v].navSector, scrs[v]);
    std::memcpy(&expected[nav_pack::kVobuSri], &pack[nav_pack::kVobuSri], vobu_sri::kBytes);
    EXPECT_EQ(pack, expected) << v;
    const VobuSri sri = ReadVobuSri(pack.data());
    // Neighbours are two sectors away, across the file change too.
    EXPECT_EQ(sri.nextVobu, v < 1999 ? (2u | kPoints) : kEnd) << v;
    EXPECT_EQ(sri.prevVobu, v > 0 ? (2u | kPoints) : kEnd) << v;
    // 0.5 s: three VOBUs on, two passed over.
    if (v + 4 < 2000) {
      EXPECT_EQ(sri.forward[0], 6u | kPoints | kBetween) << v;
    }
  }
  // The window: VOBU 1000 sees VOBUs 520..1479. Forward, nothing beyond
  // 60 s is in it, so the 60 s entry stays open; backward, VOBU 520 lies
  // beyond 60 s and the entry names VOBU 521.
  const VobuSri mid = ReadVobuSri(packOf(1000).data());
  EXPECT_EQ(mid.forward[16], 478u | kPoints | kBetween);  // 30 s: VOBU 1239
  EXPECT_EQ(mid.forward[17], kEndPassed);
  EXPECT_EQ(mid.forward[18], kEnd);
  EXPECT_EQ(mid.backward[16], 478u | kPoints | kBetween);
  EXPECT_EQ(mid.backward[17], 958u | kPoints | kBetween);
  EXPECT_EQ(mid.backward[18], kEnd);
  // VOBU 0 sees up to VOBU 959 and finds 60 s there.
  const VobuSri first = ReadVobuSri(packOf(0).data());
  EXPECT_EQ(first.forward[17], 958u | kPoints | kBetween);
  EXPECT_EQ(first.forward[18], kEndPassed);
  // Every pack was read back and written: none keeps a zero VOBU_SRI.
  for (int32_t v = 0; v < 2000; v += 37) EXPECT_NE(ReadVobuSri(packOf(v).data()).nextVobu, 0u) << v;
  // The packs each file's read-ahead asks for: its own, rising.
  for (const int file : {1, 2}) {
    std::vector<uint64_t> expected;
    for (int32_t v = 0; v < 2000; ++v) {
      if (tables->vobus[v].vobFile == file) {
        expected.push_back(uint64_t(SectorInVobFile(tables->vobus[v].navSector)) * kSectorBytes);
      }
    }
    EXPECT_EQ(NavPackOffsets(*tables, file), expected) << file;
  }
  // Filler sectors untouched.
  EXPECT_EQ(ReadSectorAt(vob2, 1), std::vector<uint8_t>(kSectorBytes, kFillerByte));
  EXPECT_EQ(ReadSectorAt(vob1, kVobFileSectors - 1), std::vector<uint8_t>(kSectorBytes, kFillerByte));
}

TEST(UpdateVobuPointers, MissingVobFileOrBadTableFails) {
  testing::TempFolder folder;
  auto tables = std::make_unique<TitleTables>();
  tables->vobus[0] = {0, 1, 1};
  tables->vobus[1] = {2, 1, 1};
  tables->vobuTotal = 2;
  ChunkBuffer chunk;
  testing::ScriptedUserInterface ui;
  auto window = ui.OpenProgressWindow("", nullptr);
  const platform::Rect bar{0, 0, 100, 10};
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 1);
  // A VOB file shorter than its table says.
  const std::vector<uint8_t> nav = NavPack(0, 0);
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("VTS_01_1.VOB"), nav.data(), nav.size()));
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 1);
  // A table entry in a file other than its sector says, or a tenth VOB file.
  tables->vobus[1] = {2, 2, 1};
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 1);
  tables->vobus[1] = {9 * kVobFileSectors, 10, 1};
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 1);
  // An empty title has nothing to update.
  tables->vobuTotal = 0;
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, folder.path(), chunk, *window, bar, ui), 0);
}

using testing::SmallFileSystem;

TEST_F(SmallFileSystem, PointerPassWriteFailureOnAFullDiskEndsThePass) {
  // Forty VOBUs four sectors apart (a tmpfs page holds two sectors): the
  // first twenty are on disk, the last twenty are holes that need new pages
  // when they are written back, and the disk is full by then.
  auto tables = std::make_unique<TitleTables>();
  std::vector<uint32_t> scrs;
  for (int32_t v = 0; v < 40; ++v) {
    tables->vobus[v] = {4 * v, 1, 1};
    scrs.push_back(uint32_t(v) * 45000);
  }
  tables->vobuTotal = 40;
  tables->lastVideoVobu = 39;
  const std::string vob = mountPoint_ + "VTS_01_1.VOB";
  platform::FileHandle h = platform::RawOpen(vob.c_str(), "wb");
  ASSERT_NE(h, platform::kInvalidHandle);
  for (int32_t v = 0; v < 20; ++v) ASSERT_TRUE(WriteSectorAt(h, 4 * v, NavPack(4 * v, scrs[v]).data()));
  ASSERT_EQ(::ftruncate(h, 4 * 40 * kSectorBytes), 0);
  platform::RawClose(h);
  ASSERT_NO_FATAL_FAILURE(FillUp());

  ChunkBuffer chunk;
  testing::ScriptedUserInterface ui;
  auto window = ui.OpenProgressWindow("", nullptr);
  EXPECT_EQ(UpdateVobuPointers(*tables, 0, mountPoint_, chunk, *window, {0, 0, 100, 10}, ui), 1);
  // Packs written back before the failure keep their pointers.
  EXPECT_EQ(ReadVobuSri(ReadSectorAt(vob, 0).data()).nextVobu, 4u | kPoints);
  EXPECT_EQ(ReadVobuSri(ReadSectorAt(vob, 4 * 19).data()).prevVobu, 4u | kPoints);
}

}  // namespace
}  // namespace kestrel
