// Conversions side by side: every run keeps the unfinished part of the
// stream in a work file of its own, so runs started together into different
// folders never spoil each other's titles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Twenty pairs of runs with a title at every break, all started at once,
// each from the same recording into a folder of its own: every run ends
// with a complete volume of three titles, each the same as a run alone.
TEST(ConvertWorkFileTest, RunsStartedTogetherEachKeepTheirOwnWorkFile) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2), testing::Part(2)};
  recipe.ifo = "none";
  const auto made = testing::MakeRecording(recipe, folder.File("in"));
  ASSERT_TRUE(made);
  const auto convert = [&](const std::string& out) {
    return testing::RunCli({"convert", "--yes", "--titles", "multiple", "--chapters", "none", made->vro, out});
  };
  const testing::CliRun alone = convert(folder.File("alone"));
  ASSERT_EQ(alone.status, 0) << alone.err;

  constexpr int kRuns = 40;
  std::vector<testing::CliRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] { runs[size_t(i)] = convert(folder.File("out" + std::to_string(i))); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(runs[size_t(i)].status, 0) << runs[size_t(i)].err;
    for (int t = 1; t <= 3; ++t) {
      EXPECT_EQ(testing::TitleSectors(folder.File("out" + std::to_string(i) + "/"), t),
                testing::TitleSectors(folder.File("alone/"), t))
          << "title " << t;
    }
  }
}

}  // namespace
}  // namespace kestrel
