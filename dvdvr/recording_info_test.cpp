#include "dvdvr/recording_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

using namespace vr_mangr;
using Bytes = std::vector<uint8_t>;

// Parses a copy that holds exactly the bytes given, so that any read past
// them leaves a heap block of exactly that size (caught under ASan).
int ParseExactly(RecordingInfo& info, const Bytes& bytes, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(copy.get(), bytes.data(), size);
  return ParseRecordingInfoBytes(info, size == 0 ? nullptr : copy.get(), size);
}
int ParseExactly(RecordingInfo& info, const Bytes& bytes) { return ParseExactly(info, bytes, bytes.size()); }

std::vector<uint32_t> EntriesOf(const RecordingInfo& info, int cell) {
  return std::vector<uint32_t>(info.entryTimes[cell].begin(),
                               info.entryTimes[cell].begin() + info.entryCount[cell]);
}

// Offsets of cell i's record in a file made by BuildVrMangrIfo.
size_t CellPointerAt(const Bytes& bytes, int i) {
  const uint32_t table = GetBE32(bytes.data() + kProgramChainTableOffset);
  const uint32_t programs = GetBE16(bytes.data() + table + kProgramCount);
  return table + kProgramRecords + programs * kProgramRecordBytes + i * kCellPointerBytes;
}
size_t CellRecordAt(const Bytes& bytes, int i) {
  const uint32_t table = GetBE32(bytes.data() + kProgramChainTableOffset);
  return table + kCellPointerBase + GetBE32(bytes.data() + CellPointerAt(bytes, i));
}

// The recorder's own file: three recordings, one cell each. Counts and times
// as xxd shows them (table at 0x901F, cells at 0x91E1, 0x9201 and 0x922F).
TEST(RecordingInfoTest, ParsesTheRecordersFile) {
  KESTREL_SHARED_DATA_FILE_OR_SKIP(recordersFile, "VR_MANGR.IFO");
  const std::string text = testing::ReadWholeFile(recordersFile);
  ASSERT_EQ(text.size(), 37827u) << "shared VR_MANGR.IFO is not the recorder's file";
  const Bytes bytes(text.begin(), text.end());
  auto info = std::make_unique<RecordingInfo>();
  ASSERT_EQ(ParseExactly(*info, bytes), 0);
  EXPECT_EQ(info->programCount, 3);
  ASSERT_EQ(info->cellCount, 3);
  // Every recording starts its clock at 0x59DB; none lists its start time,
  // so each gains it in front of its entry points.
  EXPECT_EQ(EntriesOf(*info, 0), (std::vector<uint32_t>{0x59DB, 0x06F1EDEE, 0x0744E3F1}));
  EXPECT_EQ(EntriesOf(*info, 1),
            (std::vector<uint32_t>{0x59DB, 0x0904EA9A, 0x0919B83C, 0x0957ABD4, 0x09A9E04A}));
  EXPECT_EQ(EntriesOf(*info, 2), (std::vector<uint32_t>{0x59DB, 0x0956C138}));

  // The same file found beside a recording in its own folder.
  testing::ScriptedUserInterface ui;
  ConversionSettings settings;
  ASSERT_TRUE(SetPath(settings.inputPath, testing::SharedDataFolder() + "VR_MOVIE.VRO"));
  ChunkBuffer chunk;
  auto found = std::make_unique<RecordingInfo>();
  EXPECT_EQ(ParseRecordingInfo(*found, settings, chunk, ui), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(found->cellCount, 3);
  EXPECT_EQ(EntriesOf(*found, 1), EntriesOf(*info, 1));
}

// Names and recording times a tool writes are what the programs read
// back: one program a cell, or one for all cells; without them the file is
// as it always was.
TEST(RecordingInfoTest, WriterNamesItsProgramsAndDatesItsRecordings) {
  std::vector<VrMangrCellRecipe> cells(3);
  for (size_t i = 0; i < cells.size(); ++i) cells[i].startTime = uint32_t(1000 * (i + 1));
  const Bytes plain = BuildVrMangrIfo(cells, 3);
  std::vector<VrMangrCellLabel> labels(3);
  labels[0] = {"ニュース７", RecordingTime{2026, 5, 1, 21, 0, 0}};
  labels[1].name = "Morning Show";
  labels[2].recorded = RecordingTime{2026, 12, 31, 23, 59, 0};
  auto info = std::make_unique<RecordingInfo>();
  ASSERT_EQ(ParseExactly(*info, BuildVrMangrIfo(cells, 3, 0x800, labels)), 0);
  ASSERT_EQ(info->programs.size(), 3u);
  EXPECT_EQ(info->programs[0].name, "ニュース７");
  EXPECT_EQ(info->programs[0].recorded, labels[0].recorded);
  EXPECT_EQ(info->programs[1].name, "Morning Show");
  EXPECT_FALSE(info->programs[1].recorded);
  EXPECT_EQ(info->programs[2].firstCell, 2);
  EXPECT_EQ(info->programs[2].recorded, labels[2].recorded);

  ASSERT_EQ(ParseExactly(*info, BuildVrMangrIfo(cells, 1, 0x800, labels)), 0);
  ASSERT_EQ(info->programs.size(), 1u);
  EXPECT_EQ(info->programs[0].cellCount, 3);
  EXPECT_EQ(info->programs[0].name, "ニュース７");

  ASSERT_EQ(ParseExactly(*info, plain), 0);
  EXPECT_EQ(plain[kTextCharacterSet], 0);
  EXPECT_EQ(GetBE32(plain.data() + kMovieAvFileTable), 0u);
  for (const RecorderProgram& p : info->programs) EXPECT_EQ(p.name, "");
}

TEST(RecordingInfoTest, WriterPutsFieldsAtTheirOffsets) {
  const Bytes bytes = BuildVrMangrIfo({{0x11223344, {0x55667788}, 0x99AABBCC}}, 2, 0x800);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "DVD_RTR_VMG0");
  EXPECT_EQ(GetBE32(bytes.data() + 0x104), 0x800u);
  EXPECT_EQ(GetBE16(bytes.data() + 0x808), 2u);  // P
  EXPECT_EQ(GetBE16(bytes.data() + 0x80A), 1u);  // C
  const size_t pointer = 0x80C + 2 * 142;
  EXPECT_EQ(CellPointerAt(bytes, 0), pointer);
  const size_t cell = 0x808 + GetBE32(bytes.data() + pointer);
  EXPECT_EQ(cell, pointer + 4);
  EXPECT_EQ(GetBE16(bytes.data() + cell + 4), 1u);  // E
  const Bytes start(bytes.begin() + cell + 6, bytes.begin() + cell + 12);
  EXPECT_EQ(start, (Bytes{0x11, 0x22, 0x33, 0x44, 0, 0}));
  EXPECT_EQ(GetBE32(bytes.data() + cell + 12), 0x99AABBCCu);
  const Bytes entry(bytes.begin() + cell + 18, bytes.end());
  EXPECT_EQ(entry, (Bytes{0, 0x55, 0x66, 0x77, 0x88, 0, 0}));
}

struct RoundTripCase {
  const char* purpose;
  std::vector<VrMangrCellRecipe> cells;
  int programCount = 1;
  uint32_t tableOffset = 0x800;
  std::function<void(Bytes&)> change;  // applied to the written file
  int result = 0;
  std::vector<std::vector<uint32_t>> entries;  // expected lists when result is 0
  size_t keepBytes = 0;                        // parse only this many bytes (0: all)
};

void PutTable(Bytes& bytes, uint32_t table) { PutBE32(bytes.data() + kProgramChainTableOffset, table); }

// Moves the file's table (at 0x800) so that it is found only at try k.
std::function<void(Bytes&)> TableAtTry(int k) {
  return [k](Bytes& bytes) {
    const size_t shift = static_cast<size_t>(k) * 2048;
    bytes.insert(bytes.begin() + 0x800, shift, 0);
    // Pointers are relative to the table, so they stay right.
  };
}

// Copies cell 0's record to `offset` (the file grows to hold it) and points there.
std::function<void(Bytes&)> MoveCellRecordTo(size_t offset) {
  return [offset](Bytes& bytes) {
    const size_t from = CellRecordAt(bytes, 0);
    const Bytes record(bytes.begin() + from, bytes.end());
    bytes.resize(offset + record.size() + 64, 0);
    std::copy(record.begin(), record.end(), bytes.begin() + offset);
    const uint32_t table = GetBE32(bytes.data() + kProgramChainTableOffset);
    PutBE32(bytes.data() + CellPointerAt(bytes, 0), static_cast<uint32_t>(offset - table - kCellPointerBase));
  };
}

using Change = std::function<void(Bytes&)>;

// Moves the file's table one sector on and leaves at the first position a
// table whose counts hold but whose cell `damage` spoils.
Change FirstTryAbandoned(std::function<void(Bytes&, size_t pointer)> damage) {
  return [damage](Bytes& bytes) {
    TableAtTry(1)(bytes);
    PutBE16(bytes.data() + 0x800 + kProgramCount, 1);
    PutBE16(bytes.data() + 0x800 + kCellCount, 1);
    damage(bytes, 0x800 + kProgramRecords + kProgramRecordBytes);
  };
}
using Cells = std::vector<VrMangrCellRecipe>;
using Lists = std::vector<std::vector<uint32_t>>;

RoundTripCase Accepts(const char* purpose, Cells cells, Lists entries, Change change = {},
                      int programCount = 1, uint32_t tableOffset = 0x800, size_t keepBytes = 0) {
  return {purpose, std::move(cells), programCount, tableOffset, std::move(change), 0, std::move(entries),
          keepBytes};
}
RoundTripCase Rejects(const char* purpose, Change change, size_t keepBytes = 0) {
  return {purpose, {{5, {6}}}, 1, 0x800, std::move(change), 1, {}, keepBytes};
}

// With the table at 0x800 and one cell, where the time of entry point j ends
// (2 bytes before its record does).
constexpr size_t EndOfTime(size_t j) { return 0x800 + 12 + 142 + 4 + 18 + 7 * j + 5; }

std::vector<RoundTripCase> RoundTripCases() {
  return {
      Accepts("a cell without entry points gets its start time", {{1000, {}}}, {{1000}}),
      Accepts("a first entry equal to the start time keeps the list", {{1000, {1000, 5000}}},
              {{1000, 5000}}),
      Accepts("a differing first entry gets the start time in front", {{1000, {3000, 5000}}},
              {{1000, 3000, 5000}}),
      Accepts("several programs and cells, table not on a sector boundary",
              {{7, {7, 90000}}, {8, {}}, {9, {10, 11}}}, {{7, 90000}, {8}, {9, 10, 11}}, {}, 3, 0x123),
      Accepts("table valid only one sector on is accepted there", {{5, {6}}}, {{5, 6}}, TableAtTry(1)),
      Accepts("table valid at the 32nd try is accepted", {{5, {6}}}, {{5, 6}}, TableAtTry(31)),
      Rejects("table valid only at the 33rd try is a format error", TableAtTry(32)),
      Accepts("a cell record beyond the data read gives way to the next position", {{5, {6}}}, {{5, 6}},
              FirstTryAbandoned([](Bytes& b, size_t pointer) { PutBE32(b.data() + pointer, 0x20000); })),
      Accepts("an entry point time beyond the data read gives way to the next position", {{5, {6}}},
              {{5, 6}}, FirstTryAbandoned([](Bytes& b, size_t pointer) {
                // A cell record at the end of the data whose second entry
                // point time ends one byte past it.
                const size_t record = b.size();
                b.resize(record + kEntryPoints + kEntryPointBytes + kEntryPointTime + 3, 0);
                PutBE32(b.data() + pointer, static_cast<uint32_t>(record - (0x800 + kCellPointerBase)));
                PutBE16(b.data() + record + kEntryPointCount, 2);
              })),
      Accepts("257 entry points at the first position give way to the next", {{5, {6}}}, {{5, 6}},
              FirstTryAbandoned([](Bytes& b, size_t pointer) {
                PutBE32(b.data() + pointer, 0x400);
                PutBE16(b.data() + 0x800 + kCellPointerBase + 0x400 + kEntryPointCount, 257);
              })),
      Rejects("table offset beyond 1 MiB", [](Bytes& b) { PutTable(b, 1048577); }),
      Rejects("negative table offset", [](Bytes& b) { PutTable(b, 0xFFFFF800u); }),
      Rejects("table offset beyond the data read", [](Bytes& b) { PutTable(b, 0x10000); }),
      Rejects("no program records", [](Bytes& b) { PutBE16(b.data() + 0x800 + kProgramCount, 0); }),
      Rejects("257 program records", [](Bytes& b) { PutBE16(b.data() + 0x800 + kProgramCount, 257); }),
      Rejects("no cells", [](Bytes& b) { PutBE16(b.data() + 0x800 + kCellCount, 0); }),
      Rejects("257 cells", [](Bytes& b) { PutBE16(b.data() + 0x800 + kCellCount, 257); }),
      Rejects("257 entry points",
              [](Bytes& b) { PutBE16(b.data() + CellRecordAt(b, 0) + kEntryPointCount, 257); }),
      Rejects("cell record beyond the data read",
              [](Bytes& b) { PutBE32(b.data() + CellPointerAt(b, 0), 0x20000); }),
      Rejects("cell record at offset 0",
              [](Bytes& b) { PutBE32(b.data() + CellPointerAt(b, 0), 0xFFFFF7F8u); }),  // -(0x800 + 8)
      Accepts("cell record at 1 MiB, the last place allowed", {{5, {6}}}, {{5, 6}}, MoveCellRecordTo(1048576)),
      Rejects("cell record beyond 1 MiB, though inside the data", MoveCellRecordTo(1048577)),
      Rejects("wrong identifier", [](Bytes& b) { b[3] = 'X'; }),
      Accepts("data ending right after the last time read", {{5, {6, 7}}}, {{5, 6, 7}}, {}, 1, 0x800,
              EndOfTime(1)),
      Rejects("data ending inside the last time read", {}, EndOfTime(0) - 1),
      Rejects("data ending inside the cell counts", {}, 0x800 + 11),
      Rejects("data ending inside the table offset", {}, 0x107),
      Rejects("data ending inside the identifier", {}, 10),
  };
}

TEST(RecordingInfoTest, RoundTripTable) {
  auto info = std::make_unique<RecordingInfo>();
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.purpose);
    Bytes bytes = BuildVrMangrIfo(c.cells, c.programCount, c.tableOffset);
    if (c.change) c.change(bytes);
    const size_t size = c.keepBytes != 0 ? c.keepBytes : bytes.size();
    ASSERT_LE(size, bytes.size());
    *info = RecordingInfo{};
    ASSERT_EQ(ParseExactly(*info, bytes, size), c.result);
    if (c.result != 0) {
      // A failed parse leaves no cells that could be used.
      EXPECT_EQ(info->cellCount, 0);
      EXPECT_EQ(info->programCount, 0);
      continue;
    }
    EXPECT_EQ(info->programCount, c.programCount);
    ASSERT_EQ(info->cellCount, static_cast<int>(c.entries.size()));
    for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(EntriesOf(*info, static_cast<int>(i)), c.entries[i]);
  }
}

TEST(RecordingInfoTest, LargestTables) {
  auto info = std::make_unique<RecordingInfo>();
  // 256 programs and 256 cells are accepted.
  std::vector<VrMangrCellRecipe> cells;
  for (uint32_t i = 0; i < 256; ++i) cells.push_back({i * 10, {i * 10 + 1}});
  ASSERT_EQ(ParseExactly(*info, BuildVrMangrIfo(cells, 256)), 0);
  EXPECT_EQ(info->programCount, 256);
  EXPECT_EQ(info->cellCount, 256);
  EXPECT_EQ(EntriesOf(*info, 255), (std::vector<uint32_t>{2550, 2551}));

  // 256 entry points that begin with the start time stay as they are.
  std::vector<uint32_t> times;
  for (uint32_t j = 0; j < 256; ++j) times.push_back(100 + j);
  ASSERT_EQ(ParseExactly(*info, BuildVrMangrIfo({{100, times}})), 0);
  EXPECT_EQ(EntriesOf(*info, 0), times);

  // 256 that do not: the start time goes in front and the last entry point
  // has no room left.
  ASSERT_EQ(ParseExactly(*info, BuildVrMangrIfo({{99, times}})), 0);
  ASSERT_EQ(info->entryCount[0], 256);
  EXPECT_EQ(info->entryTimes[0][0], 99u);
  EXPECT_EQ(info->entryTimes[0][1], 100u);
  EXPECT_EQ(info->entryTimes[0][255], 354u);
}

// Files beside the input and disc images, through the read buffer.
class RecordingInfoFileTest : public ::testing::Test {
 protected:
  int Parse(const std::string& inputName, int fromDiscImage) {
    ConversionSettings settings;
    EXPECT_TRUE(SetPath(settings.inputPath, folder.File(inputName)));
    settings.fromDiscImage = fromDiscImage;
    return ParseRecordingInfo(*info, settings, chunk, ui);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.messages) {
      EXPECT_EQ(m.caption, "エラー");
      EXPECT_EQ(m.icon, platform::MessageIcon::Exclamation);
      EXPECT_EQ(m.buttons, platform::MessageButtons::Ok);
      texts.push_back(m.text);
    }
    return texts;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(testing::WriteWholeFile(folder.File(name), bytes.data(), bytes.size()));
  }
  // A disc image: `bytes` placed at `sector`, behind sectors that are no packs.
  void WriteImage(const std::string& name, uint64_t sector, const Bytes& bytes) {
    std::FILE* f = std::fopen(folder.File(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Bytes fileSystem(2048, 0);
    std::memcpy(fileSystem.data() + 1, "CD001", 5);  // a volume descriptor, not a pack
    ASSERT_EQ(std::fwrite(fileSystem.data(), 1, fileSystem.size(), f), fileSystem.size());
    ASSERT_EQ(std::fseek(f, static_cast<long>(sector * 2048), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  static Bytes PackSectors(int n) {
    Bytes packs(static_cast<size_t>(n) * 2048, 0);
    for (int i = 0; i < n; ++i) {
      uint8_t* p = packs.data() + i * 2048;
      p[2] = 0x01;
      p[3] = 0xBA;
    }
    return packs;
  }

  testing::TempFolder folder;
  testing::ScriptedUserInterface ui;
  ChunkBuffer chunk;
  std::unique_ptr<RecordingInfo> info = std::make_unique<RecordingInfo>();
  const Bytes sample = BuildVrMangrIfo({{1000, {1000, 90000}}, {2000, {}}});
};

TEST_F(RecordingInfoFileTest, MessagesBesideARecording) {
  EXPECT_EQ(Parse("VR_MOVIE.VRO", 0), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOが見つかりません."});

  ui.messages.clear();
  std::filesystem::create_directory(folder.File("VR_MANGR.IFO"));  // there, but no file to open
  EXPECT_EQ(Parse("VR_MOVIE.VRO", 0), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOが開けません."});
  std::filesystem::remove(folder.File("VR_MANGR.IFO"));

  ui.messages.clear();
  Write("VR_MANGR.IFO", {});
  EXPECT_EQ(Parse("VR_MOVIE.VRO", 0), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOの読み込みでエラーが発生しました."});

  ui.messages.clear();
  Bytes garbage = sample;
  std::memcpy(garbage.data(), "DVD_VIDEO_V", 11);
  Write("VR_MANGR.IFO", garbage);
  EXPECT_EQ(Parse("VR_MOVIE.VRO", 0), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOの形式が異常です（解析エラー）."});
}

TEST_F(RecordingInfoFileTest, LowerCaseCopyIsFound) {
  Write("vr_mangr.ifo", sample);
  EXPECT_EQ(Parse("vr_movie.vro", 0), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(info->cellCount, 2);
  EXPECT_EQ(EntriesOf(*info, 1), std::vector<uint32_t>{2000});
}

TEST_F(RecordingInfoFileTest, DiscImageIsSearchedSectorBySector) {
  // Management information in sector 100, behind a file system.
  WriteImage("DISC.I01", 100, sample);
  EXPECT_EQ(Parse("DISC.I01", 1), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(EntriesOf(*info, 0), (std::vector<uint32_t>{1000, 90000}));

  // Beyond the first 16 MiB block: the position is counted across blocks.
  *info = RecordingInfo{};
  WriteImage("BIG.I01", 8192 + 3, sample);
  EXPECT_EQ(Parse("BIG.I01", 1), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(info->cellCount, 2);
}

TEST_F(RecordingInfoFileTest, DiscImageFailures) {
  // The recording's packs come first.
  Bytes packsThenInfo = PackSectors(3);
  packsThenInfo.insert(packsThenInfo.end(), sample.begin(), sample.end());
  WriteImage("DISC.I01", 50, packsThenInfo);
  EXPECT_EQ(Parse("DISC.I01", 1), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{folder.File("DISC.I01") +
                                                 " の読み込みでエラーが発生しました（VR_MANGR.IFO検出失敗）."});

  // No image at all.
  ui.messages.clear();
  EXPECT_EQ(Parse("NONE.I01", 1), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{folder.File("NONE.I01") + " が開けません."});

  // An image that holds neither, ending in a partial sector.
  ui.messages.clear();
  WriteImage("EMPTY.I01", 4, Bytes(100, 0));
  EXPECT_EQ(Parse("EMPTY.I01", 1), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOの読み込みでエラーが発生しました."});

  // The identifier found in the image, but the table is damaged.
  ui.messages.clear();
  Bytes damaged = sample;
  PutTable(damaged, 0x7FFFFFFF);
  WriteImage("DAMAGED.I01", 20, damaged);
  EXPECT_EQ(Parse("DAMAGED.I01", 1), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"VR_MANGR.IFOの形式が異常です（解析エラー）."});
}

TEST_F(RecordingInfoFileTest, CopyBesideTheImageTakesPrecedence) {
  WriteImage("DISC.I01", 10, PackSectors(2));  // the image alone would fail
  Write("Vr_Mangr.Ifo", sample);
  EXPECT_EQ(Parse("DISC.I01", 1), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(info->cellCount, 2);

  // A copy that cannot be opened leaves the image to be searched.
  std::filesystem::remove(folder.File("Vr_Mangr.Ifo"));
  std::filesystem::create_directory(folder.File("VR_MANGR.IFO"));
  WriteImage("GOOD.I01", 10, sample);
  *info = RecordingInfo{};
  EXPECT_EQ(Parse("GOOD.I01", 1), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(info->cellCount, 2);
}

}  // namespace
}  // namespace kestrel
