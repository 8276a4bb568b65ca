// The builder when its input fails it or keeps it waiting: the user stops
// the run while a disc image's long stretch of non-pack sectors is read, or
// while a slow drive has not yet given the first stretch; another process
// cuts a piece short while it is read, a read of a piece fails part way.
// None of these may end in a volume reported as complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/builder_run_test_support.h"
#include "authoring/vob_builder.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/protection.h"
#include "testing/read_error_mount.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingRecipe;

constexpr int64_t kSectorsPerFill = int64_t{ChunkBuffer::kBytes} / int64_t{kSectorBytes};  // 8192

// About 15,000 sectors (30 MB): more than one fill of the chunk buffer.
RecordingRecipe LongRecording() {
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(40)};
  recipe.videoKbps = 8000;
  recipe.ifo = "none";
  return recipe;
}

struct InputRun : testing::BuilderJobSetup {
  testing::MadeRecording made;

  bool Make(const RecordingRecipe& recipe) {
    auto result = testing::MakeRecording(recipe, folder.File("in"));
    if (!result) return false;
    made = *result;
    return true;
  }

  ConversionResult Convert(const std::string& input, const std::vector<std::string>& files) {
    EXPECT_TRUE(SetPath(settings.inputPath, input));
    EXPECT_TRUE(SetPath(settings.outputFolder, out));
    conversion.progress = ConversionProgress{};
    int64_t sectors = 0;
    for (const std::string& f : files) sectors += RoundedSectorCount(fs::file_size(f));
    conversion.progress.sectorsToConvert = static_cast<int32_t>(sectors);
    fs::create_directories(out);
    return RunBuilder(platform::Rect{20, 20, 300, 40});
  }
};

std::vector<std::string> PiecePaths(const std::vector<testing::MadeFileInfo>& pieces) {
  std::vector<std::string> paths;
  for (const auto& p : pieces) paths.push_back(p.path);
  return paths;
}

// The user closes the progress window while the disc-image filter reads a
// stretch of non-pack sectors longer than one fill, with the first fill
// ending just where the stretch begins: the fill that is stopped has placed
// nothing, and that must not read as the end of the image.
TEST(InputFaultTest, AbortInALongNonPackStretchOfAnImage) {
  InputRun run;
  RecordingRecipe recipe = LongRecording();
  recipe.imageName = "DISC.I01";
  recipe.imageInserts = {{kSectorsPerFill, 2 * kSectorsPerFill + 4000}};
  ASSERT_TRUE(run.Make(recipe));
  ASSERT_GT(run.made.totalSectors, kSectorsPerFill + 1000);
  run.settings.fromDiscImage = 1;
  run.ui.onDispatch = [&](int) {
    // Half a fill into the stretch: the next read finds non-pack sectors only.
    if (run.conversion.progress.sectorsRead > kSectorsPerFill * 3 / 2 && run.ui.closeProgressWindow) {
      run.ui.closeProgressWindow();
    }
  };
  EXPECT_EQ(run.Convert(run.made.imagePieces[0].path, PiecePaths(run.made.imagePieces)), ResultAborted);
  EXPECT_EQ(run.conversion.progress.abortRequested, 1);
  EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
  EXPECT_FALSE(fs::exists(run.out + "VTS_01_0.IFO"));
}

// Another process cuts the first piece short while the run reads it: the
// piece ends before the size it had when the run began, which is a read
// failure, not the end of the piece and no reason to go on with the next.
TEST(InputFaultTest, PieceCutShortWhileItIsRead) {
  InputRun run;
  RecordingRecipe recipe = LongRecording();
  recipe.splitAt = {kSectorsPerFill + 3000};
  ASSERT_TRUE(run.Make(recipe));
  ASSERT_EQ(run.made.pieces.size(), 2u);
  run.settings.readFollowingFiles = 1;
  run.recordingStaysAsItWas = false;  // the test cuts the piece itself
  const std::string first = run.made.pieces[0].path;
  run.ui.onDispatch = [&](int count) {
    // After the first fill, with the reader 8,192 sectors into the piece.
    if (count == 1) fs::resize_file(first, uint64_t(kSectorsPerFill + 1000) * kSectorBytes);
  };
  EXPECT_EQ(run.Convert(first, PiecePaths(run.made.pieces)), ResultInputFailed);
  EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
}

// A piece counted when the run began is renamed away while the first one
// is read: it cannot be opened when the run reaches it, which is a read
// failure (the recording would end early), for VRO and disc image pieces.
TEST(InputFaultTest, CountedPieceThatCannotBeOpened) {
  for (const bool image : {false, true}) {
    SCOPED_TRACE(image ? "disc image pieces" : "VRO pieces");
    InputRun run;
    RecordingRecipe recipe = LongRecording();
    if (image) {
      recipe.imageName = "DISC.I01";
      recipe.imageSplitAt = {kSectorsPerFill + 3000};
    } else {
      recipe.splitAt = {kSectorsPerFill + 3000};
    }
    ASSERT_TRUE(run.Make(recipe));
    const std::vector<testing::MadeFileInfo>& pieces = image ? run.made.imagePieces : run.made.pieces;
    ASSERT_EQ(pieces.size(), 2u);
    run.settings.readFollowingFiles = 1;
    run.settings.fromDiscImage = image ? 1 : 0;
    run.recordingStaysAsItWas = false;  // the test renames a piece
    const std::vector<std::string> files = PiecePaths(pieces);
    run.ui.onDispatch = [&](int count) {
      if (count == 1) fs::rename(files[1], files[1] + ".away");
    };
    EXPECT_EQ(run.Convert(files[0], files), ResultInputFailed);
    EXPECT_LT(run.conversion.progress.sectorsRead, pieces[0].sectors + 1);
    EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
  }
}

// A read of the first piece fails 20 MiB into it (the device reports an
// input/output error): the run ends with result 1, and the following piece
// is not read in its place.
TEST(InputFaultTest, ReadErrorInsideAPiece) {
  InputRun run;
  RecordingRecipe recipe = LongRecording();
  recipe.splitAt = {12000};
  ASSERT_TRUE(run.Make(recipe));
  ASSERT_EQ(run.made.pieces.size(), 2u);
  const std::string mountPoint = run.folder.File("mnt");
  const std::string name = fs::path(run.made.pieces[0].path).filename();
  testing::ReadErrorMount mount(run.folder.File("in"), name, 20u << 20, mountPoint);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount here (read-error-fs and /dev/fuse are needed)";
  run.settings.readFollowingFiles = 1;
  std::vector<std::string> files;
  for (const auto& p : run.made.pieces) files.push_back(mountPoint + "/" + fs::path(p.path).filename().string());
  EXPECT_EQ(run.Convert(files[0], files), ResultInputFailed);
  EXPECT_LT(run.conversion.progress.sectorsRead, 12000);
  EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
}

// A recording whose second part is protected: the builder stops at its
// first scrambled pack, before that pack reaches a VOB file, and no volume
// is completed.
TEST(InputFaultTest, ScrambledPackStopsTheRunBeforeItIsWritten) {
  testing::BuilderJobSetup setup;
  RecordingRecipe recipe;
  recipe.recordings = {testing::Part(2), testing::Part(2)};
  recipe.ifo = "none";
  const auto made = testing::MakeRecording(recipe, setup.folder.File("rec"));
  ASSERT_TRUE(made);
  ASSERT_GT(testing::ScramblePacks(made->vro, made->recordings.at(1).firstSector), 0);
  ASSERT_TRUE(SetPath(setup.settings.inputPath, made->vro));
  SetPath(setup.settings.outputFolder, setup.out);
  fs::create_directories(setup.out);
  EXPECT_EQ(setup.RunBuilder(platform::Rect{0, 0, 100, 10}), ResultProtected);
  EXPECT_FALSE(fs::exists(setup.out + "VIDEO_TS.IFO"));
  for (const auto& entry : fs::directory_iterator(setup.out)) {
    const std::string bytes = testing::ReadWholeFile(entry.path().string());
    EXPECT_EQ(CountScrambledPacks(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
        << entry.path();
  }
}

// A drive that gives 2 MB/s keeps the first fill (16 MiB) waiting for about
// eight seconds: the window's messages are handled while it waits, and
// closing the progress window then stops the run without waiting for the
// rest of the stretch.
TEST(InputFaultTest, SlowDriveKeepsTheWindowAliveAndStops) {
  InputRun run;
  ASSERT_TRUE(run.Make(LongRecording()));
  const std::string mountPoint = run.folder.File("mnt");
  testing::ReadErrorMount mount(run.folder.File("in"), "", 0, mountPoint, 2e6);
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE mount here (read-error-fs and /dev/fuse are needed)";
  run.recordingStaysAsItWas = false;  // the mount is read-only, and slow to look at
  const std::string input = mountPoint + "/" + fs::path(run.made.vro).filename().string();
  int dispatchedBeforeData = 0;
  run.ui.onDispatch = [&](int count) {
    if (run.conversion.progress.sectorsDone == 0) dispatchedBeforeData = count;
    if (count == 20 && run.ui.closeProgressWindow) run.ui.closeProgressWindow();
  };
  EXPECT_EQ(run.Convert(input, {run.made.vro}), ResultAborted);
  EXPECT_GE(dispatchedBeforeData, 20) << "the messages waited for the first stretch";
  EXPECT_LT(run.conversion.progress.sectorsRead, kSectorsPerFill);
  EXPECT_FALSE(fs::exists(run.out + "VIDEO_TS.IFO"));
}

}  // namespace
}  // namespace kestrel
