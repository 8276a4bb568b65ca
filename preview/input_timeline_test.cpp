// The input's timeline on real recordings of several recordings: where each
// begins (the tool's own account) and how long its pictures are shown
// (ffprobe's count of its pictures), an idle multiplexer that is no new
// recording and a pause that is, the pieces of a split recording read as
// one input, and the time of a VOBU only once the reading has reached it.
#include "preview/input_timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview/preview_test_recordings.h"

namespace kestrel {
namespace {

std::unique_ptr<InputTimeline> ReadWhole(const InputFileSet& set) {
  std::unique_ptr<InputTimeline> timeline = BeginInputTimeline(set);
  while (ExtendInputTimeline(*timeline)) {
  }
  return timeline;
}

// How many pictures ffprobe decodes from sectors [from, to) of `stream`.
int PictureCount(const TempFolder& folder, const std::string& stream, int64_t from, int64_t to) {
  const int pictures = testing::PicturesInSectors(stream, from, to, folder.File("part.mpg"));
  EXPECT_GE(pictures, 0);
  return pictures;
}

TEST(InputTimeline, RecordingsBeginWhereTheyWereMadeAndLastAsLongAsTheirPictures) {
  struct Case {
    std::vector<testing::RecordingPart> parts;
    std::string size;
    uint64_t frameTicks;
    const char* purpose;
  } cases[] = {
      {{testing::Part(3.0), testing::Part(2.5), testing::Part(4.0)}, "720x480", 3003, "three recordings, 29.97 fps"},
      {{testing::Part(2.0), testing::Part(3.0)}, "720x576", 3600, "two recordings, 25 fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder folder;
    testing::RecordingRecipe recipe = Recording720(1);
    recipe.recordings = c.parts;
    recipe.size = c.size;
    const auto made = testing::MakeRecording(recipe, folder.path());
    ASSERT_TRUE(made);
    const std::string bytes = ReadWholeFile(made->vro);
    const auto timeline = ReadWhole(SetOf(made->vro));
    EXPECT_TRUE(timeline->complete);
    EXPECT_FALSE(timeline->failed);
    ASSERT_EQ(timeline->recordings.size(), made->recordings.size());
    for (size_t i = 0; i < made->recordings.size(); ++i) {
      const testing::MadeRecordingInfo& r = made->recordings[i];
      EXPECT_EQ(timeline->recordings[i].firstSector, r.firstSector) << "recording " << i;
      EXPECT_EQ(timeline->recordings[i].firstScr, r.firstScr) << "recording " << i;
      const int pictures = PictureCount(folder, bytes, r.firstSector, r.firstSector + r.sectors);
      EXPECT_GT(pictures, 0);
      EXPECT_EQ(timeline->recordings[i].ticks, static_cast<uint64_t>(pictures) * c.frameTicks) << "recording " << i;
    }
  }
}

TEST(InputTimeline, AnIdleMultiplexerIsNoNewRecordingAndAPauseIs) {
  struct Case {
    double idle, pause;
    size_t recordings;
    const char* purpose;
  } cases[] = {
      {2.0, 0, 1, "the pack clock steps, the pictures run on"},
      {0, 2.0, 2, "the pictures step too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder folder;
    testing::RecordingRecipe recipe = Recording720(1);
    testing::RecordingPart part = testing::Part(4.0);
    part.idleSeconds = c.idle;
    part.pauseSeconds = c.pause;
    part.stepAtVobu = 3;
    recipe.recordings = {part};
    const auto made = testing::MakeRecording(recipe, folder.path());
    ASSERT_TRUE(made);
    const auto timeline = ReadWhole(SetOf(made->vro));
    ASSERT_EQ(timeline->recordings.size(), c.recordings);
    uint64_t shown = 0;
    for (const TimelineRecording& r : timeline->recordings) shown += r.ticks;
    // Neither the idle time nor the pause is shown.
    const int pictures = PictureCount(folder, ReadWholeFile(made->vro), 0, made->totalSectors);
    EXPECT_EQ(shown, static_cast<uint64_t>(pictures) * 3003);
  }
}

TEST(InputTimeline, PiecesOfASplitRecordingAreOneInput) {
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(1);
  recipe.recordings = {testing::Part(3.0), testing::Part(3.0)};
  const auto whole = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(whole);
  const auto expected = ReadWhole(SetOf(whole->vro));

  TempFolder split;
  // One cut inside the first recording, one on the second's first sector.
  recipe.splitAt = {whole->recordings[0].sectors / 2 + 1, whole->recordings[1].firstSector};
  recipe.pieceName = "VR_MOVIE.VRO01";
  const auto pieces = testing::MakeRecording(recipe, split.path());
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->pieces.size(), 3u);
  const InputFileSet set = SetOf(pieces->pieces[0].path, true);
  ASSERT_EQ(set.fileCount, 3);
  const auto timeline = ReadWhole(set);
  ASSERT_EQ(timeline->recordings.size(), expected->recordings.size());
  for (size_t i = 0; i < expected->recordings.size(); ++i) {
    EXPECT_EQ(timeline->recordings[i].firstSector, expected->recordings[i].firstSector);
    EXPECT_EQ(timeline->recordings[i].ticks, expected->recordings[i].ticks);
  }
}

TEST(InputTimeline, AVobuHasItsInputTimeOnceTheReadingHasReachedIt) {
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(1);
  recipe.recordings = {testing::Part(6.0), testing::Part(6.0)};
  const auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const std::string bytes = ReadWholeFile(made->vro);
  const std::vector<size_t> starts = VobuStarts(bytes);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const InputFileSet set = SetOf(made->vro);
  std::unique_ptr<InputTimeline> timeline = BeginInputTimeline(set);
  const auto second = static_cast<size_t>(made->recordings[1].firstSector);
  const size_t last = starts.back();
  const uint32_t lastScr = ReadPackScr(data + last * kSectorBytes);

  // Piece by piece: the last VOBU has no time before the reading has come
  // to it.
  int pieces = 0;
  while (ExtendInputTimeline(*timeline)) {
    ++pieces;
    if (timeline->lastVobuSector < static_cast<int32_t>(last)) {
      EXPECT_FALSE(InputTimeOfVobu(*timeline, static_cast<int32_t>(last), lastScr));
    }
  }
  EXPECT_GE(pieces, 4) << "read in pieces of " << kTimelinePieceBytes << " bytes";
  ASSERT_EQ(timeline->recordings.size(), 2u);
  const uint64_t firstLength = timeline->recordings[0].ticks;
  EXPECT_GT(firstLength, 5u * kTicksPerSecond);

  // In the first recording the time is its own; in the second the first's
  // length comes before it.
  for (const size_t s : starts) {
    const uint32_t scr = ReadPackScr(data + s * kSectorBytes);
    const std::optional<uint64_t> ticks = InputTimeOfVobu(*timeline, static_cast<int32_t>(s), scr);
    ASSERT_TRUE(ticks) << s;
    const uint32_t own = scr - (s < second ? made->recordings[0].firstScr : made->recordings[1].firstScr);
    EXPECT_EQ(*ticks, (s < second ? 0 : firstLength) + own) << "VOBU at " << s;
  }
}

TEST(InputTimeline, InputTimeTexts) {
  struct Case {
    std::optional<uint64_t> ticks;
    const char* text;
  } cases[] = {
      {uint64_t{0}, "00:00:00.000"},
      {uint64_t{2 * 5400000 + 7 * 90000 + 90 * 250 + 89}, "00:02:07.250"},
      {uint64_t{14} * 324000000 + 90, "14:00:00.001"},  // beyond 32 bits of ticks
      {uint64_t{100} * 324000000, "100:00:00.000"},
      {std::nullopt, "--:--:--.---"},  // not read that far yet
  };
  for (const Case& c : cases) EXPECT_EQ(InputTimeText(c.ticks), c.text);
}

}  // namespace
}  // namespace kestrel
