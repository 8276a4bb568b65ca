// Scrambled packs on a real recording: the packs that a copy-protected
// recording scrambles are found, the packs of a plain one are not, and a
// pack whose packet lengths run past the sector is read within it.
#include "dvdvr/protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "dvdvr/program_stream.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

const uint8_t* Bytes(const std::string& s, size_t at = 0) { return reinterpret_cast<const uint8_t*>(s.data() + at); }

TEST(ProtectionTest, ScrambledPacksOfARecording) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(1.0)};
  const std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const std::string plain = testing::ReadWholeFile(made->vro);
  EXPECT_EQ(CountScrambledPacks(Bytes(plain), plain.size()), 0);

  // From sector 10 on: the packs before stay clear, every media pack after it
  // is found (navigation packs carry no media packet and are not counted).
  const int64_t changed = testing::ScramblePacks(made->vro, 10);
  ASSERT_GT(changed, 0);
  const std::string scrambled = testing::ReadWholeFile(made->vro);
  EXPECT_EQ(CountScrambledPacks(Bytes(scrambled), 10 * kSectorBytes), 0);
  EXPECT_EQ(CountScrambledPacks(Bytes(scrambled), scrambled.size()), changed);
  for (size_t at = 0; at < scrambled.size(); at += kSectorBytes) {
    if (IsVobuStart(Bytes(scrambled, at))) {
      EXPECT_FALSE(IsScrambledPack(Bytes(scrambled, at))) << at;
    }
  }

  InputFileSet set;
  ConversionSettings settings;
  OpenInputFileSet(set, made->vro.c_str(), settings);
  ChunkBuffer chunk;
  EXPECT_TRUE(BeginsProtected(set, chunk));
}

// The first look reads the recording in pieces, running the caller's step
// before each: a recording scrambled only after its first piece is found,
// and a step that says no ends the look with nothing found.
TEST(ProtectionTest, FirstLookReadsInPiecesWithTheStepBetween) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(4.0)};
  const std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  constexpr int64_t kFrom = 3 * kSlowDrivePieceBytes / kSectorBytes;
  ASSERT_GT(testing::ReadWholeFile(made->vro).size(), size_t(kFrom + 100) * kSectorBytes);
  ASSERT_GT(testing::ScramblePacks(made->vro, kFrom), 0);
  InputFileSet set;
  ConversionSettings settings;
  OpenInputFileSet(set, made->vro.c_str(), settings);

  struct Case {
    const char* name;
    int stepsGoingOn;  // the steps that say go on; the next says no
    bool found;
  };
  for (const Case& c : {Case{"every step goes on", 1000, true}, Case{"the first step says no", 0, false},
                        Case{"no on the piece with the first scrambled pack", 3, false}}) {
    SCOPED_TRACE(c.name);
    ChunkBuffer chunk;
    int steps = 0;
    EXPECT_EQ(BeginsProtected(set, chunk, [&] { return ++steps <= c.stepsGoingOn; }), c.found);
    // One step before each piece: the scrambled packs begin in the fourth.
    EXPECT_EQ(steps, std::min(c.stepsGoingOn + 1, 4));
  }
}

TEST(ProtectionTest, PacketsAreReadWithinTheSector) {
  std::string sector(kSectorBytes, '\0');
  auto* s = reinterpret_cast<uint8_t*>(sector.data());
  const uint8_t header[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0, 0, 0x03, 0xF8};
  std::copy(std::begin(header), std::end(header), s);
  // A padding packet whose length ends 3 bytes before the end of the sector,
  // where a scrambled video packet header would begin but cannot fit.
  const size_t padding = kSectorBytes - 14 - 6 - 3;
  s[14] = 0x00, s[15] = 0x00, s[16] = 0x01, s[17] = 0xBE;
  s[18] = static_cast<uint8_t>(padding >> 8), s[19] = static_cast<uint8_t>(padding & 0xFF);
  EXPECT_FALSE(IsScrambledPack(s));
  // The same video packet where it fits is scrambled: '10' then '01'.
  s[18] = 0, s[19] = 0;
  s[20] = 0x00, s[21] = 0x00, s[22] = 0x01, s[23] = 0xE0, s[24] = 0x07, s[25] = 0xE0, s[26] = 0x90;
  EXPECT_TRUE(IsScrambledPack(s));
  // An MPEG-1 style header ('0' in bit 7) has no scrambling field there.
  s[26] = 0x10;
  EXPECT_FALSE(IsScrambledPack(s));
}

}  // namespace
}  // namespace kestrel
