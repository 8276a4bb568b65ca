#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdvr/input_file_set.h"
#include "dvdvr/test_sectors.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;
using namespace testing::sector_kinds;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 4096;

struct ImageCase {
  const char* purpose;
  std::string image;
  size_t wanted;                     // bytes asked of one call
  std::vector<int32_t> keptTags;     // tags of the sectors placed, in order
  int32_t sectorsRead;
  int32_t dropped;                   // counted in sectorsDone
  int dispatches;
};

std::vector<ImageCase> Cases() {
  constexpr size_t S = kSectorBytes;
  // The image's own structures before, between and after the recording's packs.
  std::string image = MakeSectors({{G, 3}, {V, 1}, {P, 1}, {G, 1}, {P, 1}, {Z, 2}, {V, 1}, {G, 2}});
  std::string partial = MakeSectors({{V, 1}, {G, 1}, {P, 1}});
  partial.resize(partial.size() - 1000);
  return {
      {"whole_image", image, 12 * S, {3, 4, 6, 9}, 12, 8, 2},
      {"more_wanted_than_the_image_holds", image, 100 * S, {3, 4, 6, 9}, 12, 8, 1},
      // Reads again until the wanted bytes are all packs.
      {"wanted_filled_with_packs_only", image, 3 * S, {3, 4, 6}, 7, 4, 3},
      {"part_of_a_sector_is_never_asked", image, 3 * S + 100, {3, 4, 6}, 7, 4, 3},
      {"less_than_a_sector_wanted", image, 100, {}, 0, 0, 0},
      {"trailing_part_sector_is_dropped", partial, 8 * S, {0}, 2, 1, 1},
      {"empty_image", std::string(), 4 * S, {}, 0, 0, 1},
  };
}

class PackSectors : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PackSectors, KeepsPacksInOrder) {
  const ImageCase& c = GetParam();
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("DISC.I01"), c.image));
  platform::FileHandle file = platform::RawOpen(folder.File("DISC.I01").c_str(), "rb");
  ASSERT_NE(file, platform::kInvalidHandle);

  std::vector<uint8_t> buffer(c.wanted + kGuardBytes, kGuard);
  ConversionProgress progress;
  progress.sectorsToConvert = 1000;
  ScriptedUserInterface ui;
  size_t placed = ReadPackSectors(buffer.data(), c.wanted, file, progress, ui);
  platform::RawClose(file);

  ASSERT_EQ(placed, c.keptTags.size() * kSectorBytes);
  for (size_t i = 0; i < c.keptTags.size(); ++i) {
    EXPECT_TRUE(IsPackSector(&buffer[i * kSectorBytes]));
    EXPECT_EQ(SectorTag(&buffer[i * kSectorBytes]), c.keptTags[i]) << i;
  }
  for (size_t i = c.wanted; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kGuard) << i;
  EXPECT_EQ(progress.sectorsRead, c.sectorsRead);
  EXPECT_EQ(progress.sectorsDone, c.dropped);
  EXPECT_EQ(ui.dispatchCount, c.dispatches);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackSectors, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.purpose); });

TEST(PackSectors, ConsecutiveCallsContinueTheStream) {
  TempFolder folder;
  std::string image = MakeSectors({{G, 2}, {V, 1}, {P, 2}, {G, 5}, {V, 1}, {P, 1}, {G, 1}});
  ASSERT_TRUE(WriteWholeFile(folder.File("DISC.I01"), image));
  platform::FileHandle file = platform::RawOpen(folder.File("DISC.I01").c_str(), "rb");
  ASSERT_NE(file, platform::kInvalidHandle);
  ConversionProgress progress;
  progress.sectorsToConvert = 5;  // the dropped sectors alone exceed it
  ScriptedUserInterface ui;
  std::vector<uint8_t> buffer(2 * kSectorBytes);
  std::vector<int32_t> tags;
  while (size_t placed = ReadPackSectors(buffer.data(), buffer.size(), file, progress, ui)) {
    for (size_t at = 0; at < placed; at += kSectorBytes) tags.push_back(SectorTag(&buffer[at]));
  }
  platform::RawClose(file);
  EXPECT_EQ(tags, (std::vector<int32_t>{2, 3, 4, 10, 11}));
  EXPECT_EQ(progress.sectorsRead, 13);
  EXPECT_EQ(progress.sectorsDone, 5);  // 8 dropped, held at sectorsToConvert
}

TEST(PackSectors, StopsWhenTheUserAborts) {
  TempFolder folder;
  std::string image = MakeSectors({{V, 1}, {G, 3}, {P, 4}});
  ASSERT_TRUE(WriteWholeFile(folder.File("DISC.I01"), image));
  platform::FileHandle file = platform::RawOpen(folder.File("DISC.I01").c_str(), "rb");
  ASSERT_NE(file, platform::kInvalidHandle);
  ConversionProgress progress;
  progress.sectorsToConvert = 100;
  ScriptedUserInterface ui;
  // The progress window closes while the second read waits.
  ui.onDispatch = [&](int count) {
    if (count == 2) progress.abortRequested = 1;
  };
  std::vector<uint8_t> buffer(2 * kSectorBytes);
  InputReadEnd end = InputReadEnd::Filled;
  size_t placed = ReadPackSectors(buffer.data(), buffer.size(), file, progress, ui, &end);
  platform::RawClose(file);
  // First pass: V and one garbage sector; second pass (aborted after it): one garbage sector.
  // The image goes on: the short result is the abort's, not the image's end.
  EXPECT_EQ(end, InputReadEnd::Aborted);
  EXPECT_EQ(placed, kSectorBytes);
  EXPECT_EQ(SectorTag(buffer.data()), 0);
  EXPECT_EQ(ui.dispatchCount, 2);
  EXPECT_EQ(progress.sectorsRead, 3);
  EXPECT_EQ(progress.sectorsDone, 2);
}

TEST(PackSectors, InvalidHandleReadsNothing) {
  ConversionProgress progress;
  ScriptedUserInterface ui;
  std::vector<uint8_t> buffer(kSectorBytes, kGuard);
  EXPECT_EQ(ReadPackSectors(buffer.data(), buffer.size(), platform::kInvalidHandle, progress, ui),
            0u);
  EXPECT_EQ(ui.dispatchCount, 1);
  EXPECT_EQ(buffer[0], kGuard);
}

}  // namespace
}  // namespace kestrel
