#include "dvdvr/input_file_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "dvdvr/test_sectors.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using testing::MakeSectors;
using testing::SectorKind;
using testing::TempFolder;
using testing::WriteWholeFile;

struct FileSetCase {
  const char* purpose;
  std::vector<std::string> present;  // files written, each of (index + 1) sectors
  const char* chosen;
  int32_t readFollowingFiles;
  std::vector<std::string> expected;  // names in the set, in order
};

class FollowingFileRule : public ::testing::TestWithParam<FileSetCase> {};

TEST_P(FollowingFileRule, BuildsTheSeries) {
  const FileSetCase& c = GetParam();
  TempFolder folder;
  for (size_t i = 0; i < c.present.size(); ++i) {
    std::string sectors(kSectorBytes * (i + 1), '\0');
    ASSERT_TRUE(WriteWholeFile(folder.File(c.present[i]), sectors));
  }
  ConversionSettings settings;
  settings.readFollowingFiles = c.readFollowingFiles;
  InputFileSet set;
  set.fileCount = 7;  // the set is rebuilt from nothing
  EXPECT_EQ(OpenInputFileSet(set, folder.File(c.chosen).c_str(), settings), 0);

  ASSERT_EQ(set.fileCount, static_cast<int32_t>(c.expected.size()));
  int32_t total = 0;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(PathText(set.fileNames[i]), folder.File(c.expected[i]));
    // Each file was written with one sector more than the one before it.
    size_t written = 0;
    while (c.present[written] != c.expected[i]) ++written;
    EXPECT_EQ(set.sectorCounts[i], static_cast<int32_t>(written + 1));
    total += set.sectorCounts[i];
  }
  EXPECT_EQ(set.totalSectors, total);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowingFileRule,
    ::testing::Values(
        FileSetCase{"name ending in a letter", {"REC.VRO", "REC.VRP"}, "REC.VRO", 1, {"REC.VRO"}},
        FileSetCase{"flag cleared", {"DISC.I01", "DISC.I02"}, "DISC.I01", 0, {"DISC.I01"}},
        FileSetCase{"gap ends the series", {"DISC.I01", "DISC.I02", "DISC.I04"}, "DISC.I01", 1,
                    {"DISC.I01", "DISC.I02"}},
        FileSetCase{"series starts where chosen",
                    {"DISC.I01", "DISC.I02", "DISC.I03", "DISC.I04", "DISC.I05"}, "DISC.I03", 1,
                    {"DISC.I03", "DISC.I04", "DISC.I05"}},
        FileSetCase{"nine pieces at most",
                    {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9", "V:"}, "V1", 1,
                    {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "V8", "V9"}},
        FileSetCase{"name ending in 9 is the last", {"V9", "V:"}, "V9", 1, {"V9"}},
        FileSetCase{"name ending in 0 has no series", {"V0", "V1"}, "V0", 1, {"V0"}},
        FileSetCase{"missing first file", {"V2"}, "V1", 1, {}}),
    [](const auto& info) {
      std::string name = info.param.purpose;
      for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(InputFileSet, FolderIsNoInputFile) {
  TempFolder folder;
  ASSERT_TRUE(std::filesystem::create_directory(folder.File("REC.VRO")));
  InputFileSet set;
  OpenInputFileSet(set, folder.File("REC.VRO").c_str(), ConversionSettings{});
  EXPECT_EQ(set.fileCount, 0);
  EXPECT_EQ(set.totalSectors, 0);
}

TEST(InputFileSet, PathTooLongForItsFieldGivesAnEmptySet) {
  TempFolder folder;
  std::string name = folder.File(std::string(250, 'a'));
  InputFileSet set;
  OpenInputFileSet(set, name.c_str(), ConversionSettings{});
  EXPECT_EQ(set.fileCount, 0);
  EXPECT_EQ(PathText(set.fileNames[0]), "");
}

TEST(InputFileSet, SectorCountsRoundToTheNearestSector) {
  struct Case {
    uint64_t bytes;
    int32_t sectors;
  };
  for (Case c : {Case{0, 0}, Case{1023, 0}, Case{1024, 1}, Case{2048, 1}, Case{3071, 1},
                 Case{3072, 2}, Case{4095, 2}, Case{uint64_t{1} << 40, 1 << 29},
                 // Beyond 4 TiB the count stays at the largest 32-bit number.
                 Case{uint64_t{1} << 50, 0x7FFFFFFF}, Case{~uint64_t{0}, 0x7FFFFFFF}}) {
    EXPECT_EQ(RoundedSectorCount(c.bytes), c.sectors) << c.bytes;
  }

  // The set takes the rounded counts from the real file sizes.
  TempFolder folder;
  ASSERT_TRUE(WriteWholeFile(folder.File("P1"), std::string(4095, 'x')));
  ASSERT_TRUE(WriteWholeFile(folder.File("P2"), std::string(3071, 'x')));
  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, folder.File("P1").c_str(), settings);
  ASSERT_EQ(set.fileCount, 2);
  EXPECT_EQ(set.sectorCounts[0], 2);
  EXPECT_EQ(set.sectorCounts[1], 1);
  EXPECT_EQ(set.totalSectors, 3);
}

TEST(InputFileSet, MapsAbsoluteSectorsAcrossFiles) {
  InputFileSet set;
  set.fileCount = 3;
  set.sectorCounts = {3, 5, 2};
  set.totalSectors = 10;
  struct Case {
    int32_t absolute;
    FilePosition position;
  };
  for (Case c : {Case{0, {0, 0}}, Case{2, {0, 2}}, Case{3, {1, 0}}, Case{7, {1, 4}},
                 Case{8, {2, 0}}, Case{9, {2, 1}}}) {
    FilePosition p = MapAbsoluteSector(set, c.absolute);
    EXPECT_EQ(p.file, c.position.file) << c.absolute;
    EXPECT_EQ(p.sector, c.position.sector) << c.absolute;
    EXPECT_EQ(AbsoluteSector(set, p), c.absolute);
  }
  // At or beyond the total, and before the start, there is no file.
  EXPECT_EQ(MapAbsoluteSector(set, 10).file, 3);
  EXPECT_EQ(MapAbsoluteSector(set, 0x7FFFFFFF).file, 3);
  EXPECT_EQ(MapAbsoluteSector(set, -1).file, 3);
  // A file of no sectors is stepped over.
  set.sectorCounts = {3, 0, 2};
  EXPECT_EQ(MapAbsoluteSector(set, 3).file, 2);
}

TEST(InputFileSet, NextFileNameRaisesOnlyTheDigitsOneToEight) {
  struct Case {
    const char* name;
    bool follows;
    const char* after;
  };
  for (Case c : {Case{"/d/DISC.I01", true, "/d/DISC.I02"}, Case{"/d/V8", true, "/d/V9"},
                 Case{"/d/V9", false, "/d/V9"}, Case{"/d/V0", false, "/d/V0"},
                 Case{"/d/REC.VRO", false, "/d/REC.VRO"}, Case{"", false, ""}}) {
    PathBuffer name{};
    std::string text = c.name;
    std::copy(text.begin(), text.end(), name.begin());
    EXPECT_EQ(NextFileName(name), c.follows) << c.name;
    EXPECT_EQ(PathText(name), c.after);
  }
}

TEST(InputFileSet, SectorTests) {
  auto sector = [](SectorKind kind) { return MakeSectors({{kind, 1}}); };
  std::string vobu = sector(SectorKind::Vobu);
  std::string pack = sector(SectorKind::Pack);
  std::string garbage = sector(SectorKind::Garbage);
  std::string zero = sector(SectorKind::Zero);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_TRUE(IsVobuStart(bytes(vobu)));
  EXPECT_TRUE(IsPackSector(bytes(vobu)));
  EXPECT_FALSE(IsVobuStart(bytes(pack)));
  EXPECT_TRUE(IsPackSector(bytes(pack)));
  EXPECT_FALSE(IsPackSector(bytes(garbage)));
  EXPECT_FALSE(IsVobuStart(bytes(garbage)));
  EXPECT_FALSE(IsPackSector(bytes(zero)));

  // A pack header with stuffing moves the system header: not a VOBU start.
  std::string stuffed = pack;
  stuffed[13] = 1;
  stuffed[14] = '\xFF';
  stuffed[15] = 0;
  stuffed[16] = 0;
  stuffed[17] = 1;
  stuffed[18] = '\xBB';
  EXPECT_FALSE(IsVobuStart(bytes(stuffed)));
  EXPECT_TRUE(IsPackSector(bytes(stuffed)));
}

// Runs of sectors over three files of 3, 4 and 2.5 sectors (absolute
// sectors 0-2, 3-6 and 7-9, the last one short), each byte holding its
// sector's number: the restricted set reads exactly the runs' bytes, across
// the files' ends, and nothing past the set.
TEST(InputFileSet, RestrictedToRunsReadsOnlyTheirSectors) {
  TempFolder folder;
  const size_t lengths[] = {3 * kSectorBytes, 4 * kSectorBytes, 2 * kSectorBytes + kSectorBytes / 2};
  std::string all;
  for (int f = 0; f < 3; ++f) {
    std::string bytes;
    for (size_t i = 0; i < lengths[f]; ++i) bytes += static_cast<char>(all.size() / kSectorBytes + i / kSectorBytes);
    all += bytes;
    ASSERT_TRUE(WriteWholeFile(folder.File("REC.VR" + std::to_string(f + 1)), bytes));
  }
  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, folder.File("REC.VR1").c_str(), settings);
  ASSERT_EQ(set.totalSectors, 10);

  struct Case {
    std::vector<SectorRun> runs;
    std::vector<int> sectors;  // absolute sectors read, in order
  };
  const std::vector<Case> cases = {
      {{{1, 2}}, {1, 2}},
      {{{1, 2}, {5, 5}}, {1, 2, 5, 6, 7, 8, 9}},
      {{{0, 3}, {3, 1}}, {0, 1, 2, 3}},
      {{{8, 40}}, {8, 9}},
      {{{10, 5}}, {}},
  };
  for (const Case& c : cases) {
    const InputFileSet restricted = RestrictToSectorRuns(set, c.runs);
    std::string expected;
    for (int s : c.sectors) expected += all.substr(size_t(s) * kSectorBytes, kSectorBytes);
    SCOPED_TRACE(::testing::PrintToString(c.sectors));
    ASSERT_EQ(restricted.totalSectors, static_cast<int32_t>(c.sectors.size()));
    if (c.sectors.empty()) {
      EXPECT_EQ(restricted.fileCount, 0);
      continue;
    }
    platform::FileHandle file = OpenPieceAt(restricted, 0, 0);
    ASSERT_NE(file, platform::kInvalidHandle);
    int piece = 0;
    uint64_t pieceByte = 0;
    std::string got(expected.size() + 4 * kSectorBytes, '\xff');
    const size_t n = ReadThroughPieces(restricted, file, piece, pieceByte, reinterpret_cast<uint8_t*>(got.data()),
                                       got.size());
    platform::RawClose(file);
    EXPECT_EQ(got.substr(0, n), expected);
  }
}

// Windows read one after the other through one open piece give the bytes
// that windows read each on their own give: on across a file's short last
// sector into the following file, back after a jump, and on through the
// pieces of a restricted set. The piece stays open between them: with the
// files' names gone, the windows of the open piece still read.
TEST(InputFileSet, WindowsReadOnThroughOneOpenPiece) {
  TempFolder folder;
  const size_t lengths[] = {5 * kSectorBytes + kSectorBytes / 2 + 100, 6 * kSectorBytes};
  size_t sectorsBefore = 0;
  for (int f = 0; f < 2; ++f) {
    std::string bytes;
    for (size_t i = 0; i < lengths[f]; ++i) bytes += static_cast<char>(1 + sectorsBefore + i / kSectorBytes);
    sectorsBefore += (lengths[f] + kSectorBytes - 1) / kSectorBytes;
    ASSERT_TRUE(WriteWholeFile(folder.File("REC.VR" + std::to_string(f + 1)), bytes));
  }
  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, folder.File("REC.VR1").c_str(), settings);
  ASSERT_EQ(set.totalSectors, 12);
  const InputFileSet restricted = RestrictToSectorRuns(set, {{1, 3}, {4, 6}});
  ASSERT_EQ(restricted.fileCount, 3);

  struct Window {
    int32_t sector;   // absolute, in the set read
    int32_t sectors;  // the window's length
  };
  struct Case {
    const char* name;
    const InputFileSet& set;
    std::vector<Window> windows;
  };
  const std::vector<Case> cases = {
      {"on through the short sector into the following file", set, {{0, 2}, {2, 2}, {4, 3}, {7, 2}, {9, 5}}},
      {"a jump back opens the piece anew", set, {{0, 3}, {1, 2}, {3, 1}, {4, 2}}},
      {"on through the pieces of a restricted set", restricted, {{0, 2}, {2, 3}, {5, 2}, {7, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSetPiece open;
    for (const Window& w : c.windows) {
      SCOPED_TRACE(w.sector);
      const size_t length = size_t(w.sectors) * kSectorBytes;
      std::string alone(length, '\xee');
      std::string through(length, '\xee');
      const FilePosition start = MapAbsoluteSector(c.set, w.sector);
      const int64_t expected = ReadSectorWindow(c.set, start, reinterpret_cast<uint8_t*>(alone.data()), length);
      ASSERT_GT(expected, 0);
      EXPECT_EQ(ReadSectorWindow(c.set, start, reinterpret_cast<uint8_t*>(through.data()), length, open), expected);
      EXPECT_EQ(through, alone);
    }
  }

  OpenSetPiece open;
  std::string window(2 * kSectorBytes, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(window.data());
  ASSERT_EQ(ReadSectorWindow(set, {0, 0}, bytes, window.size(), open), int64_t(window.size()));
  std::filesystem::remove(folder.File("REC.VR1"));
  std::filesystem::remove(folder.File("REC.VR2"));
  EXPECT_EQ(ReadSectorWindow(set, {0, 2}, bytes, window.size()), -1);
  ASSERT_EQ(ReadSectorWindow(set, {0, 2}, bytes, window.size(), open), int64_t(window.size()));
  EXPECT_EQ(window, std::string(kSectorBytes, '\3') + std::string(kSectorBytes, '\4'));
}

}  // namespace
}  // namespace kestrel
