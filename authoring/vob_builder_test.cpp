// The VOB stream builder on real recordings made by make-dvdvr: every
// volume is read back by libdvdread (titles, programs, cells, attributes),
// every VOB by ffprobe, and every navigation pack is checked byte by byte
// against its layout, against the stream around it and against the cell
// table libdvdread reads.
#include "authoring/vob_builder.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/ifo_test_support.h"
#include "authoring/nav_pack_layout.h"
#include "core/time_code.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "platform/files.h"
#include "testing/recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

using platform::MessageAnswer;
using testing::BigEndian16;
using testing::BigEndian32;
using testing::DvdReader;
using testing::IfoHandle;
using testing::IsPack;
using testing::IsVideoWithPts;
using testing::MadeRecording;
using testing::PackScr;
using testing::RecordingPart;
using testing::RecordingRecipe;
using testing::ScriptedUserInterface;
using testing::TempFolder;
using testing::VideoPts;
namespace fs = std::filesystem;

constexpr size_t kSector = kSectorBytes;
// A GOP of 15 frames and one frame more, at 29.97 and at 25 frames a second.
constexpr uint32_t kOneVobuTicks = 45000 + 3003;
constexpr uint32_t kOneVobuTicks625 = 54000 + 3600;

// Recordings of 576 or 288 lines are 625/50 (25 fps).
bool IsPalSize(const std::string& size) {
  return size.find("x576") != std::string::npos || size.find("x288") != std::string::npos;
}

// A conversion as the driver sets it up, run on the builder alone.
struct BuilderRun : testing::BuilderJobSetup {
  MadeRecording made;
  std::string input;

  bool Make(RecordingRecipe recipe) {
    recipe.keepVro = true;  // the whole VRO is what the output is compared with
    auto result = testing::MakeRecording(recipe, folder.path());
    if (!result) return false;
    made = *result;
    if (!made.imagePieces.empty()) {
      input = made.imagePieces[0].path;
    } else if (!made.pieces.empty()) {
      input = made.pieces[0].path;
    } else {
      input = made.vro;
    }
    return true;
  }

  // The input files the conversion reads: the first and its following ones.
  std::vector<std::string> InputFiles() const {
    std::vector<std::string> files;
    if (!made.imagePieces.empty()) {
      for (const auto& p : made.imagePieces) files.push_back(p.path);
    } else if (!made.pieces.empty()) {
      for (const auto& p : made.pieces) files.push_back(p.path);
    } else {
      files.push_back(made.vro);
    }
    if (settings.readFollowingFiles == 0) files.resize(1);
    return files;
  }

  ConversionResult Convert() {
    EXPECT_TRUE(SetPath(settings.inputPath, input));
    EXPECT_TRUE(SetPath(settings.outputFolder, out));
    ConversionProgress& progress = conversion.progress;
    int64_t sectors = 0;
    for (const std::string& f : InputFiles()) sectors += RoundedSectorCount(fs::file_size(f));
    progress = ConversionProgress{};
    progress.sectorsToConvert = static_cast<int32_t>(sectors);
    recording->programCount = 0;
    recording->cellCount = 0;
    if (ChaptersInherited(settings)) {
      EXPECT_EQ(ParseRecordingInfo(*recording, settings, conversion.chunk, ui), 0);
    }
    fs::create_directories(out);
    return RunBuilder(platform::Rect{20, 20, 300, 40});
  }
};

// ---------------------------------------------------------------------------
// What libdvdread reads of a title set.

struct CellRead {
  uint32_t firstSector, lastVobuSector, lastSector;
  int vobId, cellId;
  double seconds;
  dvd_time_t time;
};

struct TitleRead {
  int programs = 0;
  std::vector<int> programFirstCell;  // 0-based
  std::vector<CellRead> cells;
  int aspect = -1;  // display_aspect_ratio: 0 = 4:3, 3 = 16:9
  int videoFormat = -1;  // 0 = NTSC (525/60), 1 = PAL (625/50)
  double seconds = 0;
  dvd_time_t time{};
};

int Bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }
// Frame-rate code 01 counts 25 frames a second, 11 counts 30.
double Seconds(const dvd_time_t& t) {
  const double fps = (t.frame_u & 0xC0) == 0x40 ? 25.0 : 30.0;
  return Bcd(t.hour) * 3600.0 + Bcd(t.minute) * 60.0 + Bcd(t.second) + Bcd(t.frame_u & 0x3F) / fps;
}

struct VolumeRead {
  int titleSets = -1;
  int menuVideoFormat = -1;
  std::vector<TitleRead> titles;
};

VolumeRead ReadVolume(const std::string& folder) {
  VolumeRead volume;
  DvdReader reader(folder);
  if (!reader.dvd) return volume;
  IfoHandle vmg(reader.dvd, 0);
  if (!vmg.ifo) return volume;
  volume.titleSets = vmg.ifo->vmgi_mat->vmg_nr_of_title_sets;
  volume.menuVideoFormat = vmg.ifo->vmgi_mat->vmgm_video_attr.video_format;
  for (int t = 1; t <= volume.titleSets; ++t) {
    IfoHandle vts(reader.dvd, t);
    TitleRead title;
    if (vts.ifo && vts.ifo->vts_pgcit && vts.ifo->vts_pgcit->nr_of_pgci_srp > 0) {
      const pgc_t* pgc = vts.ifo->vts_pgcit->pgci_srp[0].pgc;
      title.programs = pgc->nr_of_programs;
      for (int p = 0; p < pgc->nr_of_programs; ++p) title.programFirstCell.push_back(pgc->program_map[p] - 1);
      for (int c = 0; c < pgc->nr_of_cells; ++c) {
        const cell_playback_t& cp = pgc->cell_playback[c];
        const cell_position_t& pos = pgc->cell_position[c];
        title.cells.push_back({cp.first_sector, cp.last_vobu_start_sector, cp.last_sector, pos.vob_id_nr,
                               pos.cell_nr, Seconds(cp.playback_time), cp.playback_time});
      }
      title.seconds = Seconds(pgc->playback_time);
      title.time = pgc->playback_time;
      title.aspect = vts.ifo->vtsi_mat->vts_video_attr.display_aspect_ratio;
      title.videoFormat = vts.ifo->vtsi_mat->vts_video_attr.video_format;
    }
    volume.titles.push_back(title);
  }
  return volume;
}

// ---------------------------------------------------------------------------
// Every navigation pack of a title against its layout and its surroundings.

struct NavCheck {
  bool placeholderStream = false;  // byte 23 = 04
  bool pal = false;                // time codes count 25 frames a second
};

std::optional<uint32_t> FirstVideoPts(const std::vector<uint8_t>& title, uint32_t nav);

// When the pictures of every VOBU of title `titleNumber` are shown, as
// ffprobe decodes them.
std::vector<testing::ShownSpan> ShownSpans(const std::string& out, int titleNumber, const std::vector<uint8_t>& bytes,
                                           bool pal) {
  return testing::VobuShownSpans(out, titleNumber, bytes, pal ? 3600 : 3003);
}

// The title sector numbers of the navigation packs (VOBU starts) of a title.
std::vector<uint32_t> NavSectors(const std::vector<uint8_t>& title) {
  std::vector<uint32_t> navs;
  for (int64_t s : testing::VobuStarts(title)) navs.push_back(static_cast<uint32_t>(s));
  return navs;
}

// How much playing time each VOBU adds: the time its pictures are shown
// beyond the latest picture before it in the same VOB (VOBUs that begin in
// the middle of a GOP show some pictures before the end of the VOBU before).
std::vector<int64_t> NewlyShown(const std::vector<testing::ShownSpan>& spans, const std::vector<uint8_t>& bytes) {
  std::vector<int64_t> added(spans.size(), 0);
  const std::vector<uint32_t> navs = NavSectors(bytes);
  int64_t latest = 0;
  uint16_t vob = 0;
  for (size_t i = 0; i < spans.size() && i < navs.size(); ++i) {
    const uint16_t id = BigEndian16(bytes.data() + size_t(navs[i]) * kSector + nav_pack::kVobuVobIdn);
    if (i == 0 || id != vob) latest = spans[i].start;
    vob = id;
    added[i] = std::max<int64_t>(0, spans[i].end - std::max(latest, spans[i].start));
    latest = std::max(latest, spans[i].end);
  }
  return added;
}

// `spans`: when the pictures of each VOBU are shown (ShownSpans).
void ExpectNavPacks(const std::vector<uint8_t>& bytes, const TitleRead& title, const NavCheck& check,
                    const std::vector<testing::ShownSpan>& spans) {
  const std::vector<uint32_t> navs = NavSectors(bytes);
  const uint32_t total = static_cast<uint32_t>(bytes.size() / kSector);
  ASSERT_FALSE(navs.empty());
  ASSERT_EQ(navs[0], 0u) << "a title starts with its first navigation pack";
  ASSERT_FALSE(title.cells.empty());
  ASSERT_EQ(spans.size(), navs.size());

  // Cells lie end to end over the whole title and start and end at VOBUs.
  for (size_t c = 0; c < title.cells.size(); ++c) {
    const CellRead& cell = title.cells[c];
    EXPECT_TRUE(std::binary_search(navs.begin(), navs.end(), cell.firstSector)) << "cell " << c;
    EXPECT_TRUE(std::binary_search(navs.begin(), navs.end(), cell.lastVobuSector)) << "cell " << c;
    const uint32_t next = c + 1 < title.cells.size() ? title.cells[c + 1].firstSector : total;
    EXPECT_EQ(cell.lastSector + 1, next) << "cell " << c;
    EXPECT_EQ(*(std::upper_bound(navs.begin(), navs.end(), cell.lastSector) - 1), cell.lastVobuSector) << "cell " << c;
  }
  EXPECT_EQ(title.cells[0].firstSector, 0u);

  static constexpr uint8_t kFixed[] = {0x00, 0x12, 0x80, 0xC4, 0xE1, 0x00, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0,
                                       0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02, 0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4,
                                       0x00};
  static constexpr uint8_t kDsiHeader[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};

  uint32_t vobStartPtm = 0;
  int64_t cellElapsed = 0;
  const std::vector<int64_t> added = NewlyShown(spans, bytes);
  size_t cell = 0;
  auto discontinuityAt = [&](size_t i) {
    if (i == 0) return true;
    // The previous pack's clock: the nearest sector before that is a pack.
    for (int64_t s = int64_t(navs[i]) - 1; s >= 0; --s) {
      const uint8_t* p = bytes.data() + size_t(s) * kSector;
      if (!IsPack(p)) continue;
      const uint32_t step = PackScr(bytes.data() + navs[i] * kSector) - PackScr(p);
      if (step / 90 <= 150) return false;
      // A forward step where the pictures run on (the next VOBU's first
      // PTS within 150 ms of where the previous VOBU's pictures end) is the
      // multiplexer idling.
      const auto after = FirstVideoPts(bytes, navs[i]);
      const int64_t before = spans[i - 1].end & 0xFFFFFFFF;
      return step >= 0x80000000u || spans[i - 1].pictures == 0 || !after ||
             std::abs(int64_t(*after) - before) / 90 > 150;
    }
    return true;
  };
  for (size_t i = 0; i < navs.size(); ++i) {
    SCOPED_TRACE("navigation pack " + std::to_string(i) + " at title sector " + std::to_string(navs[i]));
    const uint8_t* nav = bytes.data() + size_t(navs[i]) * kSector;
    const uint32_t scr = PackScr(nav);
    const uint32_t end = i + 1 < navs.size() ? navs[i + 1] : total;
    const bool discontinuity = discontinuityAt(i);
    while (cell + 1 < title.cells.size() && title.cells[cell + 1].firstSector <= navs[i]) ++cell;
    if (title.cells[cell].firstSector == navs[i]) cellElapsed = 0;
    ASSERT_GT(spans[i].pictures, 0) << "every VOBU here has pictures";

    std::vector<uint8_t> fixed(nav + 18, nav + 45);
    std::vector<uint8_t> wantFixed(std::begin(kFixed), std::end(kFixed));
    wantFixed[5] = check.placeholderStream ? 0x04 : 0x00;
    EXPECT_EQ(fixed, wantFixed) << "system header and PCI packet header";
    EXPECT_EQ(std::vector<uint8_t>(nav + 1024, nav + 1031), std::vector<uint8_t>(std::begin(kDsiHeader), std::end(kDsiHeader)));
    EXPECT_EQ(BigEndian32(nav + nav_pack::kPciNvPckLbn), navs[i]) << "NV_PCK_LBN (PCI)";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kDsiNvPckLbn), navs[i]) << "NV_PCK_LBN (DSI)";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kNvPckScr), scr) << "NV_PCK_SCR";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobuEa), end - navs[i] - 1) << "VOBU_EA";
    // The VOBU's pictures are shown from VOBU_S_PTM to VOBU_E_PTM.
    const uint32_t startPtm = uint32_t(spans[i].start);
    const uint32_t endPtm = uint32_t(spans[i].end);
    if (discontinuity) vobStartPtm = startPtm;
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobuSPtm), startPtm) << "VOBU_S_PTM";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobuEPtm), endPtm) << "VOBU_E_PTM";
    // VOB_V_E_PTM: where the pictures of the VOBU's VOB end.
    int64_t vobEnd = spans[i].end;
    for (size_t k = 0; k < navs.size(); ++k) {
      const uint8_t* other = bytes.data() + size_t(navs[k]) * kSector;
      if (BigEndian16(other + nav_pack::kVobuVobIdn) == BigEndian16(nav + nav_pack::kVobuVobIdn)) {
        vobEnd = std::max(vobEnd, spans[k].end);
      }
    }
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobVEPtm), uint32_t(vobEnd)) << "VOB_V_E_PTM";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobVSPtm), vobStartPtm) << "VOB_V_S_PTM";
    EXPECT_EQ(BigEndian16(nav + nav_pack::kVobuVobIdn), title.cells[cell].vobId) << "VOBU_VOB_IDN";
    EXPECT_EQ(BigEndian16(nav + nav_pack::kVobuCIdn), title.cells[cell].cellId) << "VOBU_C_IDN";
    const TimeCodeRate rate = check.pal ? kTimeCode25 : kTimeCode30;
    // The cell's pictures so far, to the nearest frame of the time code.
    const int64_t ticksPerFrame = 90000 / rate.framesPerSecond;
    const int32_t eltm = TimeCodeToFrames(nav + nav_pack::kCEltm, rate);
    EXPECT_EQ(eltm, int32_t((cellElapsed + ticksPerFrame / 2) / ticksPerFrame)) << "C_ELTM";
    cellElapsed += added[i];
    EXPECT_EQ(std::vector<uint8_t>(nav + nav_pack::kEEltm, nav + nav_pack::kEEltm + 4),
              std::vector<uint8_t>(nav + nav_pack::kCEltm, nav + nav_pack::kCEltm + 4))
        << "E_ELTM";
    EXPECT_EQ(nav[nav_pack::kCEltm + 3] & 0xC0, rate.code) << "frame-rate code";
    EXPECT_LT(nav[nav_pack::kCEltm + 3] & 0x3F, check.pal ? 0x25 : 0x30) << "frames within a second";
    const bool marked = nav[nav_pack::kDiscontinuityMarker] == 0x5A && nav[nav_pack::kDiscontinuityMarker + 1] == 0xA5;
    EXPECT_EQ(marked, discontinuity) << "5A A5 marker";
    if (discontinuity) {
      EXPECT_EQ(title.cells[cell].firstSector, navs[i]) << "a discontinuity starts a cell";
    }

    // Reference end addresses: the 2nd, 5th and 8th video packet with a PTS.
    uint32_t refs[3] = {0, 0, 0};
    int pts = 0;
    for (uint32_t s = navs[i] + 1; s < end; ++s) {
      if (!IsVideoWithPts(bytes.data() + size_t(s) * kSector)) continue;
      if (pts == 1 || pts == 4 || pts == 7) refs[pts / 3] = s - navs[i];
      ++pts;
    }
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu1stRefEa), refs[0]) << "VOBU_1STREF_EA";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu2ndRefEa), refs[1]) << "VOBU_2NDREF_EA";
    EXPECT_EQ(BigEndian32(nav + nav_pack::kVobu3rdRefEa), refs[2]) << "VOBU_3RDREF_EA";

    // Next and previous VOBU of the search information stay inside the cell.
    const bool nextInCell = i + 1 < navs.size() && (cell + 1 >= title.cells.size() || navs[i + 1] < title.cells[cell + 1].firstSector);
    EXPECT_EQ(BigEndian32(nav + vobu_sri::kNextVobu), nextInCell ? (0x80000000u | (navs[i + 1] - navs[i])) : 0x3FFFFFFFu)
        << "next VOBU";
    const bool previousInCell = i > 0 && navs[i - 1] >= title.cells[cell].firstSector;
    EXPECT_EQ(BigEndian32(nav + vobu_sri::kPrevVobu), previousInCell ? (0x80000000u | (navs[i] - navs[i - 1])) : 0x3FFFFFFFu)
        << "previous VOBU";

    // Every other byte from 18 on is zero.
    struct Span { size_t from, bytes; };
    static constexpr Span kNamed[] = {{18, 27}, {45, 4}, {57, 16}, {1024, 31}, {1055, 8}, {1075, 8},
                                      {nav_pack::kVobuSri, vobu_sri::kBytes}, {2032, 2}};
    std::vector<uint8_t> rest(nav, nav + kSector);
    for (const Span& span : kNamed) std::fill(rest.begin() + long(span.from), rest.begin() + long(span.from + span.bytes), 0);
    EXPECT_EQ(std::count(rest.begin() + 18, rest.end(), 0), long(kSector - 18)) << "bytes outside the named fields";
    if (::testing::Test::HasFailure()) return;  // one broken pack tells enough
  }
}

// Every sector of `output` that is not a navigation pack equals the input
// sector at the same place; navigation packs keep the input's first 18 bytes.
void ExpectSameStream(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  ASSERT_EQ(output.size(), input.size()) << "sectors: " << output.size() / kSector << " vs " << input.size() / kSector;
  for (size_t o = 0; o < output.size(); o += kSector) {
    const bool nav = testing::StartsVobu(output.data() + o);
    const size_t compared = nav ? 18 : kSector;
    if (!std::equal(output.begin() + long(o), output.begin() + long(o + compared), input.begin() + long(o))) {
      ADD_FAILURE() << "sector " << o / kSector << " differs from the input";
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Expected chapters of a recording, as (recording, seconds from its first picture).

struct ChapterAt {
  int recording;
  double seconds;
};

// The first PTS of video in the VOBU at title sector `nav`.
std::optional<uint32_t> FirstVideoPts(const std::vector<uint8_t>& title, uint32_t nav) {
  const uint32_t end = static_cast<uint32_t>(title.size() / kSector);
  for (uint32_t s = nav + 1; s < end && !testing::StartsVobu(title.data() + size_t(s) * kSector); ++s) {
    if (IsVideoWithPts(title.data() + size_t(s) * kSector)) return VideoPts(title.data() + size_t(s) * kSector);
  }
  return std::nullopt;
}

// Programs start within one VOBU of the expected chapter points, and each
// chapter lasts what the recording has between them (plus the audio that
// the recording's last packs carry beyond its last picture).
void ExpectChapters(const BuilderRun& run, const TitleRead& title, const std::vector<uint8_t>& bytes,
                    const std::vector<ChapterAt>& chapters, const std::vector<RecordingPart>& parts, bool pal) {
  ASSERT_EQ(title.programs, int(chapters.size()));
  double expectedTotal = 0;
  std::vector<bool> counted(parts.size(), false);
  for (size_t p = 0; p < chapters.size(); ++p) {
    SCOPED_TRACE("program " + std::to_string(p + 1));
    const ChapterAt& at = chapters[p];
    const CellRead& first = title.cells[size_t(title.programFirstCell[p])];
    const auto pts = FirstVideoPts(bytes, first.firstSector);
    ASSERT_TRUE(pts.has_value());
    const uint32_t wanted = static_cast<uint32_t>(run.made.recordings[size_t(at.recording)].firstVideoPts + at.seconds * 90000);
    EXPECT_LE(std::abs(int64_t(*pts) - int64_t(wanted)), int64_t(pal ? kOneVobuTicks625 : kOneVobuTicks))
        << "chapter at " << *pts << ", wanted " << wanted;

    const size_t lastCell = p + 1 < chapters.size() ? size_t(title.programFirstCell[p + 1]) : title.cells.size();
    double seconds = 0;
    for (size_t c = size_t(title.programFirstCell[p]); c < lastCell; ++c) seconds += title.cells[c].seconds;
    const bool lastOfRecording = p + 1 == chapters.size() || chapters[p + 1].recording != at.recording;
    const double next = lastOfRecording ? parts[size_t(at.recording)].seconds : chapters[p + 1].seconds;
    EXPECT_NEAR(seconds, next - at.seconds, lastOfRecording ? 0.6 : 0.55) << "chapter length";
    if (!counted[size_t(at.recording)]) expectedTotal += parts[size_t(at.recording)].seconds;
    counted[size_t(at.recording)] = true;
  }
  const int recordings = int(std::count(counted.begin(), counted.end(), true));
  EXPECT_GE(title.seconds, expectedTotal - 0.5);
  EXPECT_LE(title.seconds, expectedTotal + 0.6 * recordings);
}

// A cell's playback time is how long its VOBUs' pictures are shown (ffprobe's
// `spans`, NewlyShown): every cell, and every run of cells from the title's start,
// within half a frame of the time code (a frame of 1/30 s, or 1/25 s for
// 625/50) of its pictures; the title's time is the sum of its cells.
void ExpectCellTimes(const TitleRead& title, const std::vector<uint8_t>& bytes, bool pal,
                     const std::vector<testing::ShownSpan>& spans) {
  const uint8_t rateCode = pal ? 0x40 : 0xC0;
  const std::vector<uint32_t> navs = NavSectors(bytes);
  ASSERT_EQ(spans.size(), navs.size());
  const double frame = pal ? 1.0 / 25 : 1.0 / 30;
  const std::vector<int64_t> added = NewlyShown(spans, bytes);
  double shown = 0, coded = 0;
  for (size_t c = 0; c < title.cells.size(); ++c) {
    SCOPED_TRACE("cell " + std::to_string(c));
    const CellRead& cell = title.cells[c];
    double cellShown = 0;
    for (size_t v = 0; v < navs.size(); ++v) {
      if (navs[v] >= cell.firstSector && navs[v] <= cell.lastSector) cellShown += double(added[v]) / 90000;
    }
    EXPECT_GT(cell.seconds, 0) << "no cell is empty";
    EXPECT_NEAR(cell.seconds, cellShown, frame + 1e-9);
    shown += cellShown;
    coded += cell.seconds;
    EXPECT_NEAR(coded, shown, frame / 2 + 1e-9) << "cells up to this one";
    EXPECT_EQ(cell.time.frame_u & 0xC0, rateCode);
  }
  EXPECT_NEAR(title.seconds, coded, 1e-9);
  EXPECT_EQ(title.time.frame_u & 0xC0, rateCode) << "title";
}

// ---------------------------------------------------------------------------
// The cases: recordings, settings, and the titles and chapters they give.

enum class Chapters { Inherit, Interval, None };

struct VolumeCase {
  const char* name;
  RecordingRecipe recipe;
  bool multipleTitles = false;
  Chapters chapters = Chapters::Inherit;
  int interval = 30;
  int wideAspect = 0;
  bool following = false;
  bool discImage = false;
  int damagedAnswersYes = 0;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

RecordingRecipe Recipe(std::vector<RecordingPart> parts) {
  RecordingRecipe recipe;
  recipe.recordings = std::move(parts);
  return recipe;
}

std::vector<std::vector<ChapterAt>> ExpectedTitles(const VolumeCase& c) {
  std::vector<std::vector<ChapterAt>> titles(1);
  for (size_t r = 0; r < c.recipe.recordings.size(); ++r) {
    if (c.multipleTitles && r > 0) titles.emplace_back();
    const RecordingPart& part = c.recipe.recordings[r];
    titles.back().push_back({int(r), 0.0});
    if (c.chapters == Chapters::Inherit) {
      for (double t : part.chapters) titles.back().push_back({int(r), t});
    } else if (c.chapters == Chapters::Interval) {
      for (double t = c.interval; t < part.seconds - 0.5; t += c.interval) titles.back().push_back({int(r), t});
    }
  }
  return titles;
}

std::vector<VolumeCase> VolumeCases() {
  std::vector<VolumeCase> cases;
  {
    VolumeCase c{"OneRecordingInheritedChapters", Recipe({testing::Part(4, {1.5, 3})})};
    cases.push_back(c);
  }
  {
    VolumeCase c{"ThreeRecordingsOneTitle", Recipe({testing::Part(5, {2}), testing::Part(4), testing::Part(4, {1, 2.5})})};
    cases.push_back(c);
    c.name = "ThreeRecordingsThreeTitles";
    c.multipleTitles = true;
    cases.push_back(c);
    c.name = "ThreeRecordingsNoChapters";
    c.multipleTitles = false;
    c.chapters = Chapters::None;
    cases.push_back(c);
  }
  {
    VolumeCase c{"IntervalChapters", Recipe({testing::Part(70)})};
    c.recipe.size = "352x240";
    c.recipe.videoKbps = 400;
    c.chapters = Chapters::Interval;
    c.interval = 30;
    cases.push_back(c);
  }
  {
    VolumeCase c{"WideAspect", Recipe({testing::Part(3)})};
    c.recipe.aspect = "16:9";
    c.wideAspect = 1;
    cases.push_back(c);
  }
  {
    VolumeCase c{"SplitVroWithFollowingFiles", Recipe({testing::Part(5, {2}), testing::Part(3)})};
    c.recipe.pieces = 3;
    c.following = true;
    cases.push_back(c);
  }
  {
    VolumeCase c{"DiscImagePieces", Recipe({testing::Part(4, {2}), testing::Part(3)})};
    c.recipe.imageName = "DISC.I01";
    c.recipe.imagePieces = 2;
    c.recipe.imageInserts = {{100, 3}};
    c.following = true;
    c.discImage = true;
    cases.push_back(c);
  }
  {
    VolumeCase c{"StreamWithoutNavigationPacks", Recipe({testing::Part(4, {2}), testing::Part(3)})};
    c.recipe.mux = "vob";
    c.recipe.audio = "mp2";
    cases.push_back(c);
  }
  {
    VolumeCase c{"PalInheritedChapters", Recipe({testing::Part(4, {1.5, 3})})};
    c.recipe.size = "720x576";
    cases.push_back(c);
  }
  {
    VolumeCase c{"PalHalfD1ThreeTitles", Recipe({testing::Part(4, {2}), testing::Part(3), testing::Part(3, {1})})};
    c.recipe.size = "352x576";
    c.recipe.scan = "interlaced";
    c.multipleTitles = true;
    cases.push_back(c);
  }
  {
    VolumeCase c{"PalSifTwoRecordings", Recipe({testing::Part(4, {2}), testing::Part(3)})};
    c.recipe.size = "352x288";
    c.recipe.videoKbps = 400;
    c.recipe.audio = "mp2";
    cases.push_back(c);
  }
  {
    VolumeCase c{"DamagedSectorsKept", Recipe({testing::Part(4, {2})})};
    c.recipe.damagedSectors = {5, 60, 61};
    c.damagedAnswersYes = 1;
    cases.push_back(c);
  }
  return cases;
}

class VolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(VolumeTest, TitlesChaptersAndNavigationPacksAreRight) {
  const VolumeCase& c = GetParam();
  BuilderRun run;
  ASSERT_TRUE(run.Make(c.recipe));
  run.settings.multipleTitles = c.multipleTitles ? 1 : 0;
  run.settings.chapterMode = c.chapters == Chapters::Inherit ? 0 : c.chapters == Chapters::Interval ? 1 : 2;
  run.settings.chapterInterval = c.interval;
  run.settings.wideAspect = c.wideAspect;
  run.settings.readFollowingFiles = c.following ? 1 : 0;
  run.settings.fromDiscImage = c.discImage ? 1 : 0;
  for (int i = 0; i < c.damagedAnswersYes; ++i) run.ui.answers.push_back(MessageAnswer::Yes);

  ASSERT_EQ(run.Convert(), ResultOk) << ::testing::PrintToString(run.ui.Texts());
  EXPECT_EQ(run.conversion.progress.damagedPackCount, int(c.recipe.damagedSectors.size()));
  EXPECT_EQ(run.conversion.progress.sectorsDone, run.conversion.progress.sectorsToConvert);
  EXPECT_TRUE(platform::ListFolder(run.paths.workFolder.c_str(), kWorkFilePattern).empty())
      << "the work file is gone after success";

  const VolumeRead volume = ReadVolume(run.out);
  const auto expected = ExpectedTitles(c);
  const bool pal = IsPalSize(c.recipe.size);
  ASSERT_EQ(volume.titleSets, int(expected.size()));
  EXPECT_EQ(volume.menuVideoFormat, pal ? 1 : 0);
  ASSERT_EQ(run.conversion.tables->titleTotal, int(expected.size()));
  testing::ExpectVobsReadCleanly(run.out);

  std::vector<uint8_t> output;
  for (size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    const std::vector<uint8_t> bytes = testing::TitleSectors(run.out, int(t) + 1);
    const TitleRead& title = volume.titles[t];
    EXPECT_EQ(title.aspect, c.wideAspect ? 3 : 0);
    EXPECT_EQ(title.videoFormat, pal ? 1 : 0);
    const auto spans = ShownSpans(run.out, int(t) + 1, bytes, pal);
    ExpectNavPacks(bytes, title, NavCheck{c.recipe.mux == "vob", pal}, spans);
    ExpectChapters(run, title, bytes, expected[t], c.recipe.recordings, pal);
    ExpectCellTimes(title, bytes, pal, spans);
    output.insert(output.end(), bytes.begin(), bytes.end());
  }
  const std::vector<uint8_t> vro = testing::FileContents(run.made.vro);
  if (c.recipe.mux == "vob") {
    // Each VOBU start gets a navigation pack in front of its packet.
    EXPECT_EQ(output.size() / kSector, vro.size() / kSector + testing::VobuStarts(vro).size());
  } else {
    ExpectSameStream(vro, output);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, VolumeTest, ::testing::ValuesIn(VolumeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A step of the pack clock at a VOBU start: a multiplexer that idles on a
// still picture (the pictures run on) keeps the recording in one VOB, with
// the chapter mark the recorder wrote; a pause moves the presentation clock
// too and is a break, in one title as a new VOB id, with multiple titles as
// a title of its own. A recording that mixes NTSC and PAL pictures stops.
TEST(ClockStepTest, IdleMultiplexerIsNoBreakButAPauseIs) {
  struct Case {
    const char* name;
    RecordingPart part;
    std::string size;
    bool multipleTitles;
    std::vector<std::vector<int>> vobIds;  // of the cells of each title
    std::string mux = "dvd";  // "vob": the step comes mid-GOP, at a system header
  };
  auto part = [](double seconds, std::vector<double> chapters, double idle, double pause, int at) {
    RecordingPart p = testing::Part(seconds, std::move(chapters));
    p.idleSeconds = idle;
    p.pauseSeconds = pause;
    p.stepAtVobu = at;
    return p;
  };
  const Case cases[] = {
      {"PAL, idle 0.49 s at the second VOBU", part(6, {3}, 0.49, 0, 1), "720x576", true, {{1, 1}}},
      {"NTSC, idle 1.5 s at the third VOBU", part(4, {2}, 1.5, 0, 2), "720x480", false, {{1, 1}}},
      {"PAL without navigation packs, idle 0.49 s: one cell", part(6, {}, 0.49, 0, 1), "720x576", true, {{1}}, "vob"},
      {"PAL, pause of 1 s, multiple titles", part(6, {}, 0, 1.0, 3), "720x576", true, {{1}, {1}}},
      {"NTSC, pause of 1 s, one title", part(5, {}, 0, 1.0, 3), "720x480", false, {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuilderRun run;
    RecordingRecipe recipe = Recipe({c.part});
    recipe.size = c.size;
    recipe.mux = c.mux;
    ASSERT_TRUE(run.Make(recipe));
    // The recording has the step: the SCR moves on by at least that much.
    const std::vector<uint8_t> vro = testing::FileContents(run.made.vro);
    const int64_t at = testing::VobuStarts(vro)[size_t(c.part.stepAtVobu)];
    const uint32_t step = PackScr(&vro[size_t(at) * kSector]) - PackScr(&vro[size_t(at - 1) * kSector]);
    EXPECT_GE(step, uint32_t((c.part.idleSeconds + c.part.pauseSeconds) * 90000));
    run.settings.multipleTitles = c.multipleTitles ? 1 : 0;
    run.settings.chapterMode = 0;  // inherited
    ASSERT_EQ(run.Convert(), ResultOk);

    const VolumeRead volume = ReadVolume(run.out);
    ASSERT_EQ(volume.titleSets, int(c.vobIds.size()));
    const bool pal = IsPalSize(c.size);
    for (size_t t = 0; t < c.vobIds.size(); ++t) {
      SCOPED_TRACE("title " + std::to_string(t + 1));
      const TitleRead& title = volume.titles[t];
      std::vector<int> ids;
      for (const CellRead& cell : title.cells) ids.push_back(cell.vobId);
      EXPECT_EQ(ids, c.vobIds[t]);
      EXPECT_EQ(title.programs, int(ids.size())) << "every cell here begins a chapter";
      const std::vector<uint8_t> bytes = testing::TitleSectors(run.out, int(t) + 1);
      const auto spans = ShownSpans(run.out, int(t) + 1, bytes, pal);
      ExpectNavPacks(bytes, title, NavCheck{c.mux == "vob", pal}, spans);
      ExpectCellTimes(title, bytes, pal, spans);
    }
    if (c.part.idleSeconds > 0 && !c.part.chapters.empty()) {
      // The recorder's chapter mark begins the second program, within a VOBU.
      const std::vector<uint8_t> bytes = testing::TitleSectors(run.out, 1);
      const auto pts = FirstVideoPts(bytes, volume.titles[0].cells[1].firstSector);
      ASSERT_TRUE(pts);
      const int64_t wanted = int64_t(run.made.recordings[0].firstVideoPts + c.part.chapters[0] * 90000);
      EXPECT_LE(std::abs(int64_t(*pts) - wanted), int64_t(pal ? kOneVobuTicks625 : kOneVobuTicks));
    }
    testing::ExpectVobsReadCleanly(run.out);
  }

  BuilderRun mixed;
  RecordingRecipe recipe = Recipe({testing::Part(2), testing::Part(2)});
  recipe.recordings[1].size = "720x576";
  ASSERT_TRUE(mixed.Make(recipe));
  EXPECT_EQ(mixed.Convert(), ResultMixedVideoStandards);
  mixed.settings.multipleTitles = 1;
  EXPECT_EQ(mixed.Convert(), ResultMixedVideoStandards);
}

// A cut range converts whole VOBUs: from the first VOBU start at or after
// its start to the end of the VOBU holding its end, given either way round.
TEST(CutRangeTest, ConvertsWholeVobusOfTheRange) {
  BuilderRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(4, {2}), testing::Part(3)})));
  const std::vector<uint8_t> vro = testing::FileContents(run.made.vro);
  const std::vector<int64_t> starts = testing::VobuStarts(vro);
  ASSERT_GT(starts.size(), 6u);
  // From inside the second VOBU to inside the fifth (end first).
  const int64_t start = starts[1] + 3, end = starts[4] + 2;
  run.settings.trimEnabled = 1;
  run.settings.trimStartSector = int32_t(end);
  run.settings.trimEndSector = int32_t(start);
  run.settings.chapterMode = 0;  // never inherited with a cut range
  ASSERT_EQ(run.Convert(), ResultOk);

  const int64_t lo = starts[2], hi = starts[5];  // [lo, hi)
  EXPECT_EQ(run.conversion.progress.sectorsToConvert, hi - lo);
  const std::vector<uint8_t> output = testing::TitleSectors(run.out, 1);
  ExpectSameStream(std::vector<uint8_t>(vro.begin() + long(lo * kSector), vro.begin() + long(hi * kSector)), output);
  const VolumeRead volume = ReadVolume(run.out);
  ASSERT_EQ(volume.titleSets, 1);
  EXPECT_EQ(volume.titles[0].programs, 1);
  ExpectNavPacks(output, volume.titles[0], NavCheck{}, ShownSpans(run.out, 1, output, false));
  testing::ExpectVobsReadCleanly(run.out);
}

// Closing the progress window while sectors are converted stops the run;
// closing it during the pointer pass of the last title does not.
TEST(AbortTest, ClosingTheProgressWindowStopsTheConversion) {
  BuilderRun run;
  ASSERT_TRUE(run.Make(Recipe({testing::Part(3), testing::Part(3)})));
  run.settings.multipleTitles = 1;
  run.ui.onDispatch = [&](int count) {
    if (count == 1 && run.ui.closeProgressWindow) run.ui.closeProgressWindow();
  };
  EXPECT_EQ(run.Convert(), ResultAborted);
  EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));

  BuilderRun late;
  ASSERT_TRUE(late.Make(Recipe({testing::Part(3)})));
  late.ui.onDispatch = [&](int) {
    if (!late.ui.progressCaptions.empty() && late.ui.progressCaptions.back() == kCaptionUpdatingPointers &&
        late.ui.closeProgressWindow) {
      late.ui.closeProgressWindow();
    }
  };
  EXPECT_EQ(late.Convert(), ResultOk);
  EXPECT_EQ(late.conversion.progress.abortRequested, 1);
  EXPECT_TRUE(fs::exists(late.out + "VIDEO_TS.IFO"));
}

// A damaged sector asks whether to go on, naming the pack; No stops the run
// with 3.
TEST(DamagedPackTest, AnswerNoStopsWithTheDamagedStreamResult) {
  BuilderRun run;
  RecordingRecipe recipe = Recipe({testing::Part(3)});
  recipe.damagedSectors = {30};
  ASSERT_TRUE(run.Make(recipe));
  run.ui.answers.push_back(MessageAnswer::No);
  EXPECT_EQ(run.Convert(), ResultDamagedStream);
  ASSERT_EQ(run.ui.messages.size(), 1u);
  EXPECT_EQ(run.ui.messages[0].text,
            "PACKヘッダが異常です（データが部分的に壊れています：PACK No.=0000001Eh）.\n"
            "処理を続行しますか（軽微な損傷の場合は、正常に再生される可能性があります）？");
  EXPECT_EQ(run.ui.messages[0].caption, "確認");
}

// Cell times: each cell ends where the title's time so far rounds to, in
// frames of 1/30 s (1/25 s for 625/50), so that rounding never adds up over
// many cells; a cell with pictures lasts at least one frame.
TEST(ComputeCellTimesTest, CellsEndWhereTheTitleTimeRoundsTo) {
  struct Case {
    const char* name;
    VideoStandard standard;
    std::vector<uint64_t> cellTicks;
    std::vector<TimeCode> cellTimes;
    TimeCode titleTime;
  };
  const std::vector<Case> cases = {
      // 660 pictures at 29.97: 22.022 s, 22 s and 0.66 of a thirtieth.
      {"one NTSC cell", VideoStandard::k525_60, {660 * 3003}, {{0x00, 0x00, 0x22, 0xC1}}, {0x00, 0x00, 0x22, 0xC1}},
      // 30 cells of one picture each: 30 x 1.001 thirtieths make 30, not 60.
      {"thirty one-picture cells", VideoStandard::k525_60, std::vector<uint64_t>(30, 3003),
       std::vector<TimeCode>(30, TimeCode{0x00, 0x00, 0x00, 0xC1}), {0x00, 0x00, 0x01, 0xC0}},
      {"a cell shorter than half a frame", VideoStandard::k525_60, {1, 90000},
       {{0x00, 0x00, 0x00, 0xC1}, {0x00, 0x00, 0x00, 0xE9}}, {0x00, 0x00, 0x01, 0xC0}},
      {"PAL: 3.0 s and 3.0 s", VideoStandard::k625_50, {270000, 270000},
       {{0x00, 0x00, 0x03, 0x40}, {0x00, 0x00, 0x03, 0x40}}, {0x00, 0x00, 0x06, 0x40}},
      {"an hour and a bit", VideoStandard::k525_60, {3600ull * 90000 + 45000},
       {{0x01, 0x00, 0x00, 0xD5}}, {0x01, 0x00, 0x00, 0xD5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto title = std::make_unique<TitleLayout>();
    title->videoStandard = c.standard;
    title->cellTotal = int32_t(c.cellTicks.size());
    for (size_t i = 0; i < c.cellTicks.size(); ++i) title->cells[i].presentationTicks = c.cellTicks[i];
    ComputeCellTimes(*title);
    for (size_t i = 0; i < c.cellTimes.size(); ++i) EXPECT_EQ(title->cells[i].cellPlaybackTime, c.cellTimes[i]) << i;
    EXPECT_EQ(title->titlePlaybackTime, c.titleTime);
  }
}

}  // namespace
}  // namespace kestrel
