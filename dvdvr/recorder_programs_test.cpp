// The recorder's programs: read from a real recorder's VR_MANGR.IFO (three
// named programs in Shift-JIS), program texts in each character set with
// bytes that do not decode, recording times, and management information cut
// short anywhere.
#include "dvdvr/recorder_programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvdvr/recording_info.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(RecorderProgramsTest, RecordersOwnManagementFile) {
  KESTREL_SHARED_DATA_FILE_OR_SKIP(path, "VR_MANGR.IFO");
  const std::vector<uint8_t> file = Bytes(testing::ReadWholeFile(path));
  auto info = std::make_unique<RecordingInfo>();
  ASSERT_EQ(ParseRecordingInfoBytes(*info, file.data(), file.size()), 0);
  const std::vector<RecorderProgram>& programs = info->programs;
  ASSERT_EQ(programs.size(), 3u);
  // A weekly programme: the names share their series title, the third its own
  // subtitle; each program is one cell of about 30 minutes.
  const char* fragments[] = {"ＴＶ「１００時間耐久ゲームセンター", "ＴＶ「１００時間耐久ゲームセンター",
                             "ＴＶ▽わらしべ長者ｉｎ帯広"};
  const int days[] = {1, 8, 15};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(programs[i].number, int(i) + 1);
    EXPECT_NE(programs[i].name.find(fragments[i]), std::string::npos) << programs[i].name;
    EXPECT_EQ(programs[i].name.find("\\x"), std::string::npos) << "every byte decodes";
    ASSERT_TRUE(programs[i].recorded);
    EXPECT_EQ(*programs[i].recorded, (RecordingTime{2019, 1, days[i], 1, 30, 0}));
    EXPECT_EQ(programs[i].firstCell, int(i));
    EXPECT_EQ(programs[i].cellCount, 1);
    EXPECT_NEAR(programs[i].seconds, 1800, 5);
  }
  EXPECT_EQ(FormatRecordingTime(*programs[2].recorded), "2019-01-15 01:30:00");

  // Cut short anywhere, the programs whose records are there are read and
  // nothing outside the data is (the sanitizer build watches).
  for (size_t size = 0; size < file.size(); size += 97) {
    const int64_t table = 0x901F;  // where the cell parse finds the table of this file
    EXPECT_LE(ReadRecorderPrograms(file.data(), size, table).size(), 3u);
  }
}

TEST(RecorderProgramsTest, ProgramTextsInEachCharacterSet) {
  struct Case {
    std::string bytes;
    uint8_t chrs;
    std::string text;
  };
  const Case cases[] = {
      {"\x83\x65\x83\x58\x83\x67", vr_mangr::kCharacterSetShiftJis, "テスト"},
      {"\x87\x40", vr_mangr::kCharacterSetShiftJis, "①"},  // an extension recorders use
      // A lone lead byte at the end and a byte no character begins with.
      {"AB\x83", vr_mangr::kCharacterSetShiftJis, "AB\\x83"},
      {"\xA0\x83\x65", vr_mangr::kCharacterSetShiftJis, "\\xA0テ"},
      {"Caf\xE9  ", vr_mangr::kCharacterSetLatin1, "Café"},
      {"News\x00garbage", vr_mangr::kCharacterSetIso646, "News"},
      {"N\x80", 0x7F, "N\\x80"},  // a character set not known: ASCII and bytes
      {"", vr_mangr::kCharacterSetShiftJis, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> b = Bytes(c.bytes);
    EXPECT_EQ(DecodeProgramText(b.data(), b.size(), c.chrs), c.text);
  }
}

TEST(RecorderProgramsTest, RecordingTimeFields) {
  uint8_t field[5] = {};
  EXPECT_FALSE(ReadRecordingTime(field)) << "a time never written";
  const RecordingTime t{2009, 12, 24, 23, 59, 58};
  WriteRecordingTime(field, t);
  ASSERT_TRUE(ReadRecordingTime(field));
  EXPECT_EQ(*ReadRecordingTime(field), t);
  // The recorder's bytes for 2019-01-01 01:30:00.
  const uint8_t recorder[5] = {0x1F, 0x8C, 0x42, 0x17, 0x80};
  EXPECT_EQ(*ReadRecordingTime(recorder), (RecordingTime{2019, 1, 1, 1, 30, 0}));
  const uint8_t month13[5] = {0x1F, 0x8F, 0x42, 0x17, 0x80};
  EXPECT_FALSE(ReadRecordingTime(month13));
}

}  // namespace
}  // namespace kestrel
