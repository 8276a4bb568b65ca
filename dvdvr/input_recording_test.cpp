// The input readers on real recordings made with ffmpeg by make-dvdvr, with
// ffprobe as the independent reader of what they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dvdvr/input_file_set.h"
#include "testing/recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::MakeRecording;
using testing::ReadWholeFile;
using testing::RecordingRecipe;
using testing::TempFolder;

// Picture types of the video frames ffprobe decodes from `path`, in order.
std::string PictureTypes(const std::string& path) {
  std::string out;
  int status = tools::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                  "-show_entries", "frame=pict_type", "-of", "csv=p=0", path},
                                 &out);
  if (status != 0) return "ffprobe failed";
  std::istringstream lines(out);
  std::string types;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && std::strchr("IPB", line[0])) types += line[0];
  }
  return types;
}

size_t CountOf(const std::string& text, char c) { return std::count(text.begin(), text.end(), c); }

RecordingRecipe SmallRecording() {
  RecordingRecipe wanted;
  wanted.recordings = {testing::Part(4.0)};
  wanted.size = "352x240";
  wanted.keepVro = true;
  return wanted;
}

// The small recording, its VRO split in two pieces named from VR_MOVIE.VR1 on.
RecordingRecipe TwoPieceRecording() {
  RecordingRecipe wanted = SmallRecording();
  wanted.pieces = 2;
  wanted.pieceName = "VR_MOVIE.VR1";
  return wanted;
}

TEST(RealRecording, DiscImageGivesTheRecordingBack) {
  TempFolder folder;
  RecordingRecipe wanted = SmallRecording();
  wanted.imageName = "DISC.I01";
  // Non-pack sectors inside the run of the recording's packs, and three pieces.
  wanted.imageInserts = {{100, 5}, {300, 3}};
  wanted.imagePieces = 3;
  auto made = MakeRecording(wanted, folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->imagePieces.size(), 3u);
  std::string vro = ReadWholeFile(made->vro);
  ASSERT_FALSE(vro.empty());

  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, made->imagePieces[0].path.c_str(), settings);
  ASSERT_EQ(set.fileCount, 3);

  ConversionProgress progress;
  progress.sectorsToConvert = set.totalSectors;
  testing::ScriptedUserInterface ui;
  // A small buffer, so that calls end in the middle of pieces and of gaps.
  std::vector<uint8_t> buffer(37 * kSectorBytes);
  std::string stream;
  PathBuffer name = set.fileNames[0];
  do {
    platform::FileHandle file = platform::RawOpen(name.data(), "rb");
    ASSERT_NE(file, platform::kInvalidHandle) << name.data();
    while (size_t placed = ReadPackSectors(buffer.data(), buffer.size(), file, progress, ui)) {
      stream.append(reinterpret_cast<const char*>(buffer.data()), placed);
    }
    platform::RawClose(file);
  } while (NextFileName(name) && platform::PathExists(name.data()));

  EXPECT_TRUE(stream == vro) << stream.size() << " bytes extracted, " << vro.size()
                             << " in the VRO";
  EXPECT_EQ(progress.sectorsRead, set.totalSectors);
  EXPECT_EQ(progress.sectorsDone, set.totalSectors - int32_t(vro.size() / kSectorBytes));
}

TEST(RealRecording, LocatorStepsFromVobuToVobuAcrossPieces) {
  TempFolder folder;
  auto made = MakeRecording(TwoPieceRecording(), folder.path());
  ASSERT_TRUE(made);
  ASSERT_EQ(made->pieces.size(), 2u);
  std::string vro = ReadWholeFile(made->vro);
  std::string pictures = PictureTypes(made->vro);
  ASSERT_GT(CountOf(pictures, 'I'), 2u) << pictures;

  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, made->pieces[0].path.c_str(), settings);
  ASSERT_EQ(set.fileCount, 2);
  ASSERT_EQ(size_t(set.totalSectors) * kSectorBytes, vro.size());

  VobuLocatorState state;
  FilePosition continuation;
  ASSERT_EQ(LocateVobuAtOrAfter(set, state, 0, LocateStart, continuation), 0);
  size_t vobus = 0;
  int result = 0;
  do {
    ++vobus;
    // The preload is the recording from the located sector on, whichever piece it came from.
    size_t at = size_t(state.startPosition) * kSectorBytes;
    ASSERT_GT(state.preloadCount, 0);
    ASSERT_LE(at + state.preloadCount, vro.size());
    EXPECT_EQ(std::memcmp(state.grabBuffer.get(), vro.data() + at, state.preloadCount), 0)
        << "VOBU at " << state.startPosition;
    EXPECT_EQ(size_t(AbsoluteSector(set, continuation)) * kSectorBytes,
              at + state.preloadCount / kSectorBytes * kSectorBytes);
    result = LocateNextVobu(set, state, state.startPosition, LocateStart, continuation);
  } while (result == 0);
  EXPECT_EQ(result, 2);
  // Every GOP of the recording begins a VOBU.
  EXPECT_EQ(vobus, CountOf(pictures, 'I'));
}

TEST(RealRecording, CutRangeStartsOnAKeyFrameAndEndsBeforeTheNextVobu) {
  TempFolder folder;
  auto made = MakeRecording(TwoPieceRecording(), folder.path());
  ASSERT_TRUE(made);
  std::string vro = ReadWholeFile(made->vro);
  int32_t total = int32_t(vro.size() / kSectorBytes);

  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  settings.trimEnabled = 1;
  // Given end first, from a third to two thirds of the recording.
  settings.trimStartSector = 2 * total / 3;
  settings.trimEndSector = total / 3;
  InputFileSet set;
  OpenInputFileSet(set, made->pieces[0].path.c_str(), settings);
  ConversionProgress progress;
  ChunkBuffer chunk;
  PathBuffer name{};
  platform::FileHandle file = OpenConversionRange(set, settings, progress, chunk, name);
  ASSERT_NE(file, platform::kInvalidHandle);

  // Read the range as the conversion does: on into the following piece by name.
  std::string clip;
  std::vector<char> buffer(size_t(progress.sectorsToConvert) * kSectorBytes);
  for (;;) {
    size_t got = platform::RawRead(buffer.data(), 1, buffer.size() - clip.size(), file);
    clip.append(buffer.data(), got);
    platform::RawClose(file);
    if (clip.size() == buffer.size() || !NextFileName(name)) break;
    file = platform::RawOpen(name.data(), "rb");
    ASSERT_NE(file, platform::kInvalidHandle);
  }
  ASSERT_EQ(clip.size(), buffer.size());
  size_t first = vro.find(clip);
  ASSERT_NE(first, std::string::npos);
  ASSERT_EQ(first % kSectorBytes, 0u);
  size_t lo = first / kSectorBytes;
  size_t end = lo + size_t(progress.sectorsToConvert);
  auto sector = [&](size_t s) {
    return reinterpret_cast<const uint8_t*>(vro.data() + s * kSectorBytes);
  };
  // The start moved to the first VOBU start at or after the smaller end.
  ASSERT_GE(lo, size_t(total / 3));
  EXPECT_TRUE(IsVobuStart(sector(lo)));
  for (size_t s = size_t(total / 3); s < lo; ++s) EXPECT_FALSE(IsVobuStart(sector(s))) << s;
  EXPECT_GT(end, size_t(2 * total / 3));
  // The range ends at the end of the set or right before a VOBU start.
  if (end < vro.size() / kSectorBytes) {
    EXPECT_TRUE(IsVobuStart(sector(end)));
  }

  std::string clipPath = folder.File("clip.mpg");
  ASSERT_TRUE(testing::WriteWholeFile(clipPath, clip));
  std::string pictures = PictureTypes(clipPath);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0], 'I') << pictures;
}

}  // namespace
}  // namespace kestrel
