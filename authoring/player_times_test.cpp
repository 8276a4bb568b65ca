// The times of converted recordings as players read them, against the
// pictures themselves: recordings of every kind (NTSC, PAL, Half D1, 16:9
// with LPCM, sparse PTS with an idle multiplexer, a pause inside a
// recording, interval chapters) are converted, and libdvdnav (and
// HandBrakeCLI --scan where it is installed) must give every title and
// chapter the length of its pictures within one frame; every time map entry
// names the VOBU shown at its time; libdvdnav's time search to 25, 50 and
// 75 % of a title lands in the VOBU shown at that time or a neighbour (the
// search interpolates sectors within a cell, so a VOBU that is larger than
// its share of the cell moves it).
// Before libdvdnav's headers, whose SRI_END_OF_CELL macro (same value) would
// otherwise rewrite the constant's declaration.
#include "authoring/nav_pack_layout.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/ifo_test_support.h"
#include "platform/files.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

using testing::RecordingPart;
using testing::RecordingRecipe;

// Title and chapter lengths, 90 kHz ticks.
struct TitleTimes {
  int64_t length = 0;
  std::vector<int64_t> chapters;
};

// What the pictures say: every chapter (the VOBUs of its cells, as
// libdvdread reads the program map) lasts as long as its VOBUs show
// pictures (ffprobe), one VOBU after the other; and which VOBU is shown at a
// time of the title.
struct PictureTimes {
  TitleTimes title;
  std::vector<uint32_t> vobuSectors;
  std::vector<int64_t> vobuStarts;  // title time at which each VOBU is shown
  std::vector<uint32_t> timeMap;    // the title's time map entries, as libdvdread reads them
  int timeUnit = 0;                 // seconds between entries
};

// The VOBU (index) shown at `time` of the title.
size_t VobuShownAt(const PictureTimes& times, int64_t time) {
  size_t shown = 0;
  while (shown + 1 < times.vobuStarts.size() && times.vobuStarts[shown + 1] <= time) ++shown;
  return shown;
}

PictureTimes TimesOfPictures(const std::string& out, int titleNumber, int64_t frameTicks) {
  PictureTimes times;
  const std::vector<uint8_t> bytes = testing::TitleSectors(out, titleNumber);
  const std::vector<testing::ShownSpan> spans = testing::VobuShownSpans(out, titleNumber, bytes, frameTicks);
  for (int64_t s : testing::VobuStarts(bytes)) times.vobuSectors.push_back(uint32_t(s));
  testing::DvdReader reader(out + "..");
  testing::IfoHandle vts(reader.dvd, titleNumber);
  if (!vts.ifo || !vts.ifo->vts_pgcit) {
    ADD_FAILURE() << "no title set " << titleNumber;
    return times;
  }
  const pgc_t* pgc = vts.ifo->vts_pgcit->pgci_srp[0].pgc;
  if (vts.ifo->vts_tmapt && vts.ifo->vts_tmapt->nr_of_tmaps > 0) {
    const vts_tmap_t& map = vts.ifo->vts_tmapt->tmap[0];
    times.timeUnit = map.tmu;
    times.timeMap.assign(map.map_ent, map.map_ent + map.nr_of_entries);
  }
  int64_t clock = 0;
  for (int p = 0; p < pgc->nr_of_programs; ++p) {
    const int firstCell = pgc->program_map[p] - 1;
    const int endCell = p + 1 < pgc->nr_of_programs ? pgc->program_map[p + 1] - 1 : pgc->nr_of_cells;
    const uint32_t from = pgc->cell_playback[firstCell].first_sector;
    const uint32_t to = pgc->cell_playback[endCell - 1].last_sector;
    int64_t chapter = 0;
    for (size_t v = 0; v < spans.size(); ++v) {
      if (times.vobuSectors[v] < from || times.vobuSectors[v] > to) continue;
      times.vobuStarts.push_back(clock + chapter);
      chapter += frameTicks * spans[v].pictures;
    }
    times.title.chapters.push_back(chapter);
    clock += chapter;
  }
  times.title.length = clock;
  return times;
}

// libdvdnav's view of every title, and where its time search lands.
struct NavigatorRead {
  std::vector<TitleTimes> titles;
  std::vector<std::vector<uint32_t>> searchLandings;  // per title: NV_PCK_LBN at 25, 50, 75 %
};

NavigatorRead ReadWithNavigator(const std::string& volume) {
  NavigatorRead read;
  dvdnav_t* nav = nullptr;
  static const dvdnav_logger_cb quiet = {[](void*, dvdnav_logger_level_t, const char*, va_list) {}};
  if (dvdnav_open2(&nav, nullptr, &quiet, volume.c_str()) != DVDNAV_STATUS_OK) {
    ADD_FAILURE() << "dvdnav_open";
    return read;
  }
  dvdnav_set_readahead_flag(nav, 0);
  dvdnav_set_PGC_positioning_flag(nav, 1);  // search the whole title, not one chapter
  int32_t titles = 0;
  dvdnav_get_number_of_titles(nav, &titles);
  for (int32_t t = 1; t <= titles; ++t) {
    uint64_t* ends = nullptr;
    uint64_t duration = 0;
    const uint32_t chapters = dvdnav_describe_title_chapters(nav, t, &ends, &duration);
    TitleTimes title;
    title.length = int64_t(duration);
    for (uint32_t c = 0; c < chapters; ++c) title.chapters.push_back(int64_t(ends[c]) - (c ? int64_t(ends[c - 1]) : 0));
    std::free(ends);
    read.titles.push_back(title);

    std::vector<uint32_t> landings;
    for (int quarter = 1; quarter <= 3; ++quarter) {
      uint8_t block[DVD_VIDEO_LB_LEN];
      int32_t event = 0, length = 0;
      auto toNavPacket = [&] {
        for (int i = 0; i < 200; ++i) {
          if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) return false;
          if (event == DVDNAV_NAV_PACKET) return true;
          if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
          if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        }
        return false;
      };
      if (dvdnav_title_play(nav, t) != DVDNAV_STATUS_OK || !toNavPacket()) {
        ADD_FAILURE() << "title " << t << " does not play";
        break;
      }
      if (dvdnav_time_search(nav, duration * uint64_t(quarter) / 4) != DVDNAV_STATUS_OK || !toNavPacket()) {
        ADD_FAILURE() << "title " << t << ": time search to " << quarter << "/4 failed";
        break;
      }
      landings.push_back(dvdnav_get_current_nav_pci(nav)->pci_gi.nv_pck_lbn);
    }
    read.searchLandings.push_back(landings);
  }
  dvdnav_close(nav);
  return read;
}

// HandBrakeCLI --scan --json: every title's and chapter's length; nothing
// when the program is not installed.
std::optional<std::vector<TitleTimes>> ReadWithHandBrake(const std::string& volume) {
  std::string path;
  if (testing::RunProgram({"sh", "-c", "command -v HandBrakeCLI"}, &path) != 0) return std::nullopt;
  std::string text;
  const int status = testing::RunProgram(
      {"sh", "-c",
       // A home of its own: runs side by side share no settings folder.
       "HOME=\"$1/hb-home\" XDG_CONFIG_HOME=\"$1/hb-home\" "
       "HandBrakeCLI --scan --min-duration 0 --json -t 0 -i \"$1\" 2>/dev/null | "
       "awk '/^JSON Title Set:/{sub(/^JSON Title Set: /, \"\"); on = 1} on {print} on && /^}/ {exit}' | "
       "jq -r '.TitleList[] | \"title \\(.Duration.Ticks)\", (.ChapterList[] | \"chapter \\(.Duration.Ticks)\")'",
       "sh", volume},
      &text);
  std::vector<TitleTimes> titles;
  EXPECT_EQ(status, 0) << text;
  std::istringstream lines(text);
  for (std::string kind; lines >> kind;) {
    int64_t ticks = 0;
    lines >> ticks;
    if (kind == "title") titles.push_back({ticks, {}});
    if (kind == "chapter" && !titles.empty()) titles.back().chapters.push_back(ticks);
  }
  return titles;
}

void ExpectWithinAFrame(const TitleTimes& read, const TitleTimes& pictures, int64_t frameTicks, const char* reader) {
  SCOPED_TRACE(reader);
  EXPECT_LE(std::abs(read.length - pictures.length), frameTicks)
      << "title " << read.length / 90000.0 << " s, pictures " << pictures.length / 90000.0 << " s";
  ASSERT_EQ(read.chapters.size(), pictures.chapters.size());
  for (size_t c = 0; c < read.chapters.size(); ++c) {
    EXPECT_GT(read.chapters[c], 0) << "chapter " << c + 1 << " is empty";
    EXPECT_LE(std::abs(read.chapters[c] - pictures.chapters[c]), frameTicks)
        << "chapter " << c + 1 << ": " << read.chapters[c] / 90000.0 << " s, pictures "
        << pictures.chapters[c] / 90000.0 << " s";
  }
}

struct PlayerCase {
  const char* name = "";
  RecordingRecipe recipe;
  int multipleTitles = 0;
  int chapterMode = 0;  // inherited
  int chapterInterval = 30;
  std::vector<int> chaptersPerTitle;
};

void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

RecordingPart Stepped(RecordingPart part, double idle, double pause, int at) {
  part.idleSeconds = idle;
  part.pauseSeconds = pause;
  part.stepAtVobu = at;
  return part;
}

std::vector<PlayerCase> PlayerCases() {
  using testing::Part;
  std::vector<PlayerCase> cases;
  {
    PlayerCase c;
    c.name = "NtscThreeRecordings";
    c.recipe.recordings = {Part(8, {3}), Part(6, {2}), Part(8, {4})};
    c.recipe.scan = "interlaced";
    c.chaptersPerTitle = {6};
    cases.push_back(c);
  }
  {
    // VOBUs of 25 pictures, one second: the recorder's mark at 3.0 s falls
    // on a VOBU start. The multiplexer idles for half a second after the
    // first VOBU: still one title.
    PlayerCase c;
    c.name = "PalIdleMultiplexerMarkAtThreeSeconds";
    c.recipe.recordings = {Stepped(Part(6, {3}), 0.49, 0, 1)};
    c.recipe.size = "720x576";
    c.recipe.gopFrames = 25;
    c.multipleTitles = 1;
    c.chaptersPerTitle = {2};
    cases.push_back(c);
  }
  {
    PlayerCase c;
    c.name = "HalfD1TwoRecordings";
    c.recipe.recordings = {Part(7, {2}), Part(7)};
    c.recipe.size = "352x480";
    c.chaptersPerTitle = {3};
    cases.push_back(c);
  }
  {
    PlayerCase c;
    c.name = "WideLpcm";
    c.recipe.recordings = {Part(12, {4, 8})};
    c.recipe.aspect = "16:9";
    c.recipe.audio = "lpcm";
    c.chaptersPerTitle = {3};
    cases.push_back(c);
  }
  {
    // Several pictures to a PES packet, only the first stamped.
    PlayerCase c;
    c.name = "SparsePtsWithIdleStretch";
    c.recipe.recordings = {Stepped(Part(6, {3}), 0.5, 0, 2)};
    c.recipe.size = "352x288";
    c.recipe.videoKbps = 200;
    c.chaptersPerTitle = {2};
    cases.push_back(c);
  }
  {
    // The pause begins a chapter; the next recording's mark is kept.
    PlayerCase c;
    c.name = "PauseInsideARecording";
    c.recipe.recordings = {Stepped(Part(5), 0, 1.0, 3), Part(4, {2})};
    c.chaptersPerTitle = {4};
    cases.push_back(c);
    c.name = "PauseInsideARecordingTitlePerBreak";
    c.multipleTitles = 1;
    c.chaptersPerTitle = {1, 1, 2};
    cases.push_back(c);
  }
  {
    // 30 s chapters on 60.6 s: the last 0.6 s joins the second chapter.
    PlayerCase c;
    c.name = "IntervalChaptersNoneUnderASecond";
    c.recipe.recordings = {Part(60.6)};
    c.recipe.size = "352x240";
    c.recipe.videoKbps = 300;
    c.chapterMode = 1;
    c.chaptersPerTitle = {2};
    cases.push_back(c);
    // The interval ends 0.2 s into the second recording, whose own chapter
    // stands alone; at 60 s it would leave 0.8 s: two chapters.
    c.name = "IntervalChaptersBesideRecordings";
    c.recipe.recordings = {Part(29.8), Part(31)};
    cases.push_back(c);
  }
  return cases;
}

class PlayerTimesTest : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(PlayerTimesTest, TitlesAndChaptersLastAsLongAsTheirPictures) {
  const PlayerCase& c = GetParam();
  testing::BuilderJobSetup run;
  const auto made = testing::MakeRecording(c.recipe, run.folder.path());
  ASSERT_TRUE(made);
  ASSERT_TRUE(SetPath(run.settings.inputPath, made->vro));
  run.out = run.folder.File("VIDEO_TS/");
  std::filesystem::create_directories(run.out);
  ASSERT_TRUE(SetPath(run.settings.outputFolder, run.out));
  run.settings.multipleTitles = c.multipleTitles;
  run.settings.chapterMode = c.chapterMode;
  run.settings.chapterInterval = c.chapterInterval;
  // The attributes the recording has, as the driver takes them from it.
  run.settings.wideAspect = c.recipe.aspect == "16:9" ? 1 : 0;
  run.settings.audioFormat = c.recipe.audio == "lpcm" ? 1 : c.recipe.audio == "mp2" ? 2 : 0;
  run.conversion.progress.sectorsToConvert = int32_t(made->totalSectors);
  if (c.chapterMode == 0) {
    ASSERT_EQ(ParseRecordingInfo(*run.recording, run.settings, run.conversion.chunk, run.ui), 0);
  }
  ASSERT_EQ(run.RunBuilder(platform::Rect{0, 0, 100, 10}), ResultOk);

  const bool pal = c.recipe.size.find("x576") != std::string::npos || c.recipe.size.find("x288") != std::string::npos;
  const int64_t frame = pal ? 3600 : 3003;
  const NavigatorRead navigator = ReadWithNavigator(run.folder.path());
  ASSERT_EQ(navigator.titles.size(), c.chaptersPerTitle.size());
  const auto handBrake = ReadWithHandBrake(run.folder.path());
  if (!handBrake) std::cerr << "HandBrakeCLI is not installed: its scan is not checked\n";
  for (size_t t = 0; t < c.chaptersPerTitle.size(); ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    const PictureTimes pictures = TimesOfPictures(run.out, int(t) + 1, frame);
    ASSERT_EQ(int(pictures.title.chapters.size()), c.chaptersPerTitle[t]);
    ExpectWithinAFrame(navigator.titles[t], pictures.title, frame, "libdvdnav");
    if (handBrake) {
      ASSERT_EQ(handBrake->size(), c.chaptersPerTitle.size());
      ExpectWithinAFrame((*handBrake)[t], pictures.title, frame, "HandBrakeCLI");
    }
    // Entry i: the VOBU shown (i + 1) time units into the title, bit 31
    // where that VOBU's cell is not the one of the entry before.
    ASSERT_EQ(pictures.timeUnit, 3);
    EXPECT_EQ(pictures.timeMap.size(), size_t((pictures.title.length - 1) / (3 * 90000)));
    for (size_t e = 0; e < pictures.timeMap.size(); ++e) {
      const size_t shown = VobuShownAt(pictures, int64_t(e + 1) * 3 * 90000);
      EXPECT_EQ(pictures.timeMap[e] & 0x7FFFFFFF, pictures.vobuSectors[shown]) << "time map entry " << e;
    }
    ASSERT_EQ(navigator.searchLandings[t].size(), 3u);
    for (int quarter = 1; quarter <= 3; ++quarter) {
      const int64_t time = pictures.title.length * quarter / 4;
      const size_t shown = VobuShownAt(pictures, time);
      size_t landed = 0;
      while (landed < pictures.vobuSectors.size() && pictures.vobuSectors[landed] < navigator.searchLandings[t][quarter - 1]) {
        ++landed;
      }
      EXPECT_LE(std::abs(int64_t(landed) - int64_t(shown)), 1)
          << "search to " << quarter << "/4 (" << time / 90000.0 << " s) landed in VOBU " << landed
          << ", shown then: VOBU " << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlayerTimesTest, ::testing::ValuesIn(PlayerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrel
