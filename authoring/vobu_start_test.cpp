// The decisions at a VOBU start, without files: the chapter rule for each
// chapter mode, and the navigation pack fields byte by byte.
#include "authoring/vobu_start.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "core/byte_order.h"

namespace kestrel {
namespace {

TEST(VobuStartsChapter, InheritedEntryPointsIntervalsAndNone) {
  // One recording cell with entry points at 0 (its start), 10 s and 20 s.
  RecordingInfo recording;
  recording.cellCount = 1;
  recording.entryCount[0] = 3;
  recording.entryTimes[0][0] = 90000;
  recording.entryTimes[0][1] = 90000 + 10 * 90000;
  recording.entryTimes[0][2] = 90000 + 20 * 90000;
  ConversionSettings inherit;
  inherit.chapterMode = 0;
  ConversionSettings cut = inherit;
  cut.trimEnabled = 1;
  ConversionSettings interval;
  interval.chapterMode = 1;
  interval.chapterInterval = 30;
  ConversionSettings none;
  none.chapterMode = 2;

  struct Case {
    const char* purpose;
    const ConversionSettings* settings;
    int recordingCell;
    uint32_t inheritOffset;
    uint32_t scr;
    ChapterClock clock;
    bool chapter;
    ChapterClock after;
  };
  const uint32_t at10 = 90000 + 10 * 90000;
  const std::vector<Case> cases = {
      {"entry point reached", &inherit, 0, 0, at10, {1, 0}, true, {2, 0}},
      {"entry point passed", &inherit, 0, 0, at10 + 45000, {1, 0}, true, {2, 0}},
      {"entry point less than 0.25 s ahead", &inherit, 0, 0, at10 - 22499, {1, 0}, true, {2, 0}},
      {"entry point 0.25 s ahead", &inherit, 0, 0, at10 - 22500, {1, 0}, false, {1, 0}},
      {"the offset moves the VOBU's time", &inherit, 0, 4500, at10 + 4500, {1, 0}, true, {2, 0}},
      {"every entry point taken", &inherit, 0, 0, at10 * 3, {3, 0}, false, {3, 0}},
      {"two entry points passed: one chapter, the next one later", &inherit, 0, 0, 90000 + 21 * 90000, {1, 0}, true, {2, 0}},
      {"a cell beyond the recording's", &inherit, 1, 0, at10, {1, 0}, false, {1, 0}},
      {"before the first recording", &inherit, -1, 0, at10, {1, 0}, false, {1, 0}},
      {"a cut range inherits nothing", &cut, 0, 0, at10, {1, 0}, false, {1, 0}},
      {"interval not yet full", &interval, 0, 0, at10, {0, 30 * 90000 - 1}, false, {0, 30 * 90000 - 1}},
      {"interval full", &interval, 0, 0, at10, {0, 30 * 90000 + 7}, true, {0, 7}},
      {"no chapters", &none, 0, 0, at10, {1, 40 * 90000}, false, {1, 40 * 90000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    ChapterClock clock = c.clock;
    EXPECT_EQ(VobuStartsChapter(*c.settings, recording, c.recordingCell, c.inheritOffset, c.scr, clock), c.chapter);
    EXPECT_EQ(clock.nextEntry, c.after.nextEntry);
    EXPECT_EQ(clock.intervalTicks, c.after.intervalTicks);
  }
}

TEST(WriteNavPackFields, FieldsLandAtTheirOffsets) {
  std::array<uint8_t, kSectorBytes> pack;
  pack.fill(0xEE);
  NavPackFields fields;
  fields.scr = 0x12345678;
  fields.startPtm = 0x23456789;
  fields.vobStartPtm = 0x01020304;
  fields.titleSector = 4321;
  fields.ids = {3, 7};
  fields.cellElapsed = {0x01, 0x02, 0x03, 0xC4};
  fields.discontinuityMarker = true;
  WriteNavPackFields(pack.data(), fields);

  // The pack header stays; everything after it is written or cleared.
  for (size_t i = 0; i < nav_pack::kClearedFrom; ++i) ASSERT_EQ(pack[i], 0xEE) << i;
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kNvPckScr), 0x12345678u);
  // The VOBU's end is not known yet: it ends where it starts until then.
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobuSPtm), 0x23456789u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobuEPtm), 0x23456789u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobVEPtm), 0x23456789u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobVSPtm), 0x01020304u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobuSeEPtm), 0u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kPciNvPckLbn), 4321u);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kDsiNvPckLbn), 4321u);
  EXPECT_EQ(GetBE16(pack.data() + nav_pack::kVobuVobIdn), 3u);
  EXPECT_EQ(GetBE16(pack.data() + nav_pack::kVobuCIdn), 7u);
  for (size_t at : {nav_pack::kEEltm, nav_pack::kCEltm}) {
    EXPECT_EQ(std::vector<uint8_t>(pack.begin() + at, pack.begin() + at + 4),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0xC4}));
  }
  EXPECT_EQ(GetBE16(pack.data() + nav_pack::kDiscontinuityMarker), kDiscontinuityMarkerValue);
  // The VOBU's end is filled in when the next VOBU starts.
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kVobuEa), 0u);
  // Private stream 2 headers of the PCI and the DSI packets.
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kPciStartCode), 0x000001BFu);
  EXPECT_EQ(GetBE32(pack.data() + nav_pack::kDsiStartCode), 0x000001BFu);
  EXPECT_EQ(pack[nav_pack::kAudioBound], 0x00);

  // Without a discontinuity no marker; a placeholder stream raises the
  // system header's audio bound.
  fields.discontinuityMarker = false;
  fields.placeholderStream = true;
  WriteNavPackFields(pack.data(), fields);
  EXPECT_EQ(GetBE16(pack.data() + nav_pack::kDiscontinuityMarker), 0u);
  EXPECT_EQ(pack[nav_pack::kAudioBound], 0x04);
}

}  // namespace
}  // namespace kestrel
