// Plays written volumes through libdvdnav's virtual machine: the first-play
// chain, the title sets' post commands and the hidden menu chain must give
// the title order that each playback method promises, and a PAL volume made
// from real recordings plays as one.
// Before libdvdnav's headers, whose SRI_END_OF_CELL macro (same value) would
// otherwise rewrite the constant's declaration.
#include "authoring/nav_pack_layout.h"

#include <dvdnav/dvdnav.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/ifo_test_support.h"
#include "authoring/info_writers.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::CellRecipe;
using testing::FillTitle;
using testing::Settings;

// A VOB file of zero sectors with a navigation pack at every VOBU start that
// carries what a navigator follows: the pack's own sector, the VOBU's end,
// the VOB and cell ids and the way to the next VOBU of the cell.
std::vector<uint8_t> SkeletonVob(const TitleTables& tables, const TitleLayout& title) {
  const int32_t total = title.cells[title.cellTotal].firstSector;
  std::vector<uint8_t> vob(size_t(total) * kSectorBytes, 0);
  uint16_t vobId = 0;
  uint8_t cellId = 0;
  int32_t previousCell = 0;
  for (int32_t v = 0; v < tables.vobuTotal; ++v) {
    const VobuEntry& vobu = tables.vobus[v];
    const int32_t cell = vobu.cellNumber;
    if (cell != previousCell) {
      if (cell == 1 || title.cells[cell - 1].startKind != CellStart::kContinuesVob) {
        ++vobId;
        cellId = 1;
      } else {
        ++cellId;
      }
      previousCell = cell;
    }
    const bool lastOfCell = v + 1 == tables.vobuTotal || tables.vobus[v + 1].cellNumber != cell;
    const int32_t end = v + 1 < tables.vobuTotal ? tables.vobus[v + 1].navSector : total;
    uint8_t* pack = vob.data() + size_t(vobu.navSector) * kSectorBytes;
    PutBE32(pack + pack_header::kStartCode, 0x000001BA);
    WritePackScr(pack, uint32_t(vobu.navSector) * 300, 0);
    PutBE32(pack + pack_header::kSystemHeaderStartCode, 0x000001BB);
    PutBE16(pack + nav_pack::kSystemHeaderLength, 0x12);
    PutBE32(pack + nav_pack::kPciStartCode, 0x000001BF);
    PutBE16(pack + nav_pack::kPciPacketLength, 0x3D4);
    PutBE32(pack + nav_pack::kPciNvPckLbn, uint32_t(vobu.navSector));
    PutBE32(pack + nav_pack::kDsiStartCode, 0x000001BF);
    PutBE16(pack + nav_pack::kDsiPacketLength, 0x3FA);
    pack[nav_pack::kDsiSubstream] = 0x01;
    PutBE32(pack + nav_pack::kDsiNvPckLbn, uint32_t(vobu.navSector));
    PutBE32(pack + nav_pack::kVobuEa, uint32_t(end - vobu.navSector - 1));
    PutBE16(pack + nav_pack::kVobuVobIdn, vobId);
    PutBE16(pack + nav_pack::kVobuCIdn, cellId);
    PutBE32(pack + vobu_sri::kNextVobu,
            lastOfCell ? SRI_END_OF_CELL : SRI_POINTS_TO_VOBU | uint32_t(end - vobu.navSector));
  }
  return vob;
}

class PlaybackTest : public testing::IfoFileTest {
 protected:
  std::string out = folder.File("VIDEO_TS/");

  void WriteVolume(int titleCount, int playbackMode) {
    std::filesystem::create_directory(out);
    for (int t = 0; t < titleCount; ++t) {
      FillTitle(*tables, t, {CellRecipe{12, 2, 2, 1, 1}, CellRecipe{12, 2, 0, 1, 1}});
      ASSERT_EQ(WriteTitleSetInfo(*tables, t, t + 1 < titleCount, Settings(playbackMode), out), 0);
      const std::vector<uint8_t> vob = SkeletonVob(*tables, tables->titles[t]);
      ASSERT_TRUE(kestrel::testing::WriteWholeFile(out + VobFileName(t + 1, 1), vob.data(), vob.size()));
    }
    tables->titleTotal = titleCount;
    ASSERT_EQ(WriteVolumeInfo(*tables, Settings(playbackMode), out), 0);
  }

  // (title, cell) at every cell change, until playback stops or `limit`
  // cells were played; the picture size the navigator reports for each.
  std::vector<std::pair<int, int>> Play(size_t limit, bool* stopped,
                                        std::vector<std::pair<uint32_t, uint32_t>>* sizes = nullptr,
                                        std::vector<uint64_t>* titleTicks = nullptr) {
    std::vector<std::pair<int, int>> cells;
    *stopped = false;
    dvdnav_t* nav = nullptr;
    // The navigator's notes on a folder (no device name, no decryption, the
    // menu language) say nothing about the files; keep them off the output.
    static const dvdnav_logger_cb quiet = {[](void*, dvdnav_logger_level_t, const char*, va_list) {}};
    if (dvdnav_open2(&nav, nullptr, &quiet, folder.path().c_str()) != DVDNAV_STATUS_OK) {
      ADD_FAILURE() << "dvdnav_open";
      return cells;
    }
    dvdnav_set_readahead_flag(nav, 0);
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (int steps = 0; steps < 100000 && cells.size() < limit; ++steps) {
      int32_t event = 0, length = 0;
      if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) {
        ADD_FAILURE() << "dvdnav: " << dvdnav_err_to_string(nav);
        break;
      }
      if (event == DVDNAV_STOP) {
        *stopped = true;
        break;
      }
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
      if (event == DVDNAV_CELL_CHANGE) {
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(nav, &title, &part);
        cells.emplace_back(title, reinterpret_cast<dvdnav_cell_change_event_t*>(block)->cellN);
        uint32_t width = 0, height = 0;
        if (sizes && dvdnav_get_video_resolution(nav, &width, &height) == DVDNAV_STATUS_OK) {
          sizes->emplace_back(width, height);
        }
      }
    }
    if (titleTicks) {
      int32_t titles = 0;
      dvdnav_get_number_of_titles(nav, &titles);
      for (int32_t t = 1; t <= titles; ++t) {
        uint64_t* chapterTimes = nullptr;
        uint64_t duration = 0;
        dvdnav_describe_title_chapters(nav, t, &chapterTimes, &duration);
        std::free(chapterTimes);
        titleTicks->push_back(duration);
      }
    }
    dvdnav_close(nav);
    return cells;
  }
};

using Cells = std::vector<std::pair<int, int>>;

TEST_F(PlaybackTest, NextTitlePlaysEveryTitleOnceThenStops) {
  WriteVolume(3, 0);
  bool stopped = false;
  EXPECT_EQ(Play(20, &stopped), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
  EXPECT_TRUE(stopped);
}

TEST_F(PlaybackTest, EndlessGoesBackToTitleOne) {
  WriteVolume(3, 1);
  bool stopped = false;
  EXPECT_EQ(Play(8, &stopped), (Cells{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {1, 1}, {1, 2}}));
  EXPECT_FALSE(stopped);
}

TEST_F(PlaybackTest, StopAfterEachTitle) {
  WriteVolume(3, 2);
  bool stopped = false;
  EXPECT_EQ(Play(20, &stopped), (Cells{{1, 1}, {1, 2}}));
  EXPECT_TRUE(stopped);
}

TEST_F(PlaybackTest, RepeatWithinTheTitle) {
  WriteVolume(2, 3);
  bool stopped = false;
  EXPECT_EQ(Play(6, &stopped), (Cells{{1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 1}, {1, 2}}));
  EXPECT_FALSE(stopped);
}

// PAL recordings converted by the builder into three title sets: the
// navigator plays every cell of every title with 720 x 576 pictures, and
// counts each title's playback time at 25 frames a second.
TEST_F(PlaybackTest, PalVolumeFromRecordingsPlaysAsPal) {
  testing::BuilderJobSetup run;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(4, {2}), testing::Part(3), testing::Part(3, {1})};
  recipe.size = "720x576";
  const auto made = testing::MakeRecording(recipe, run.folder.path());
  ASSERT_TRUE(made);
  ASSERT_TRUE(SetPath(run.settings.inputPath, made->vro));
  run.out = out;
  std::filesystem::create_directories(out);
  ASSERT_TRUE(SetPath(run.settings.outputFolder, out));
  run.settings.multipleTitles = 1;
  run.settings.chapterMode = 0;
  run.settings.playbackMode = 0;
  run.conversion.progress.sectorsToConvert = int32_t(made->totalSectors);
  ASSERT_EQ(ParseRecordingInfo(*run.recording, run.settings, run.conversion.chunk, run.ui), 0);
  ASSERT_EQ(run.RunBuilder(platform::Rect{0, 0, 100, 10}), ResultOk);

  bool stopped = false;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  std::vector<uint64_t> ticks;
  EXPECT_EQ(Play(20, &stopped, &sizes, &ticks), (Cells{{1, 1}, {1, 2}, {2, 1}, {3, 1}, {3, 2}}));
  EXPECT_TRUE(stopped);
  for (const auto& size : sizes) EXPECT_EQ(size, (std::pair<uint32_t, uint32_t>{720, 576}));
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    uint64_t expected = 0;
    const TitleLayout& title = run.conversion.tables->titles[t];
    for (int32_t c = 0; c < title.cellTotal; ++c) {
      const TimeCode& time = title.cells[c].cellPlaybackTime;
      ASSERT_EQ(time[3] & 0xC0, 0x40);
      const auto bcd = [](uint8_t v) { return uint64_t((v >> 4) * 10 + (v & 0x0F)); };
      expected += (bcd(time[0]) * 3600 + bcd(time[1]) * 60 + bcd(time[2])) * 90000 + bcd(time[3] & 0x3F) * 3600;
    }
    EXPECT_EQ(ticks[t], expected);
    const double seconds[] = {4, 3, 3};
    EXPECT_NEAR(double(ticks[t]) / 90000, seconds[t], 0.6);
  }
}

}  // namespace
}  // namespace kestrel
