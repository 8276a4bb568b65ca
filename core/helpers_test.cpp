// Byte order, playback time codes and the output file names.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "core/time_code.h"

namespace kestrel {
namespace {

TEST(ByteOrder, ReadsAndWritesBothOrders) {
  static constexpr uint8_t ffFe[] = {0xFF, 0xFE};
  EXPECT_EQ(GetBE16(ffFe), 65534u);  // unsigned, not -2

  const uint8_t be[] = {0x80, 0x00, 0x00, 0x01};
  EXPECT_EQ(GetBE32(be), 0x80000001u);
  EXPECT_EQ(static_cast<int32_t>(GetBE32(be)), -2147483647);
  EXPECT_EQ(GetLE32(be), 0x01000080u);

  uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(PutBE16(out + 1, 0x12345), out + 1);  // only the low 16 bits
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(out[1], 0x23);
  EXPECT_EQ(out[2], 0x45);
  EXPECT_EQ(out[3], 0xAA);

  EXPECT_EQ(PutBE32(out, static_cast<uint32_t>(-2)), out);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0xFE);
  EXPECT_EQ(out[4], 0xAA);

  EXPECT_EQ(PutLE32(out, 0x11223344), out);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_EQ(out[3], 0x11);
  EXPECT_EQ(GetLE32(out), 0x11223344u);

  static_assert(GetBE16(ffFe) == 65534);  // usable in constant expressions
}

constexpr int32_t kOneTwoThreeFour = 108000 * 1 + 1800 * 2 + 30 * 3 + 4;

TEST(TimeCode, FramesToTimeCode) {
  struct Case {
    int64_t frames;
    TimeCode expected;
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0xC0}},
      {kOneTwoThreeFour, {0x01, 0x02, 0x03, 0xC4}},
      {29, {0x00, 0x00, 0x00, 0xE9}},                          // frame tens in bits 5-4
      {30, {0x00, 0x00, 0x01, 0xC0}},
      {108000 * 23 + 1800 * 59 + 30 * 59 + 29, {0x23, 0x59, 0x59, 0xE9}},
      {-5, {0x00, 0x00, 0x00, 0xC0}},                          // negative taken as 0
  };
  for (const Case& c : cases) {
    TimeCode code{};
    FramesToTimeCode(code, c.frames);
    EXPECT_EQ(code, c.expected) << c.frames;
  }
}

TEST(TimeCode, TimeCodeToFramesIgnoresFrameRateBits) {
  EXPECT_EQ(TimeCodeToFrames(TimeCode{0x01, 0x02, 0x03, 0xC4}), kOneTwoThreeFour);
  EXPECT_EQ(TimeCodeToFrames(TimeCode{0x01, 0x02, 0x03, 0x44}), kOneTwoThreeFour);
  EXPECT_EQ(TimeCodeToFrames(TimeCode{0x00, 0x00, 0x00, 0x29}), 29);
  EXPECT_EQ(TimeCodeToFrames(TimeCode{0x99, 0x59, 0x59, 0xE9}), 99 * 108000 + 59 * 1800 + 59 * 30 + 29);
}

TEST(TimeCode, PackTimeCode) {
  TimeCode code{};
  PackTimeCode(code, 0, 59, 59, 29);
  EXPECT_EQ(code, (TimeCode{0x00, 0x59, 0x59, 0xE9}));

  uint8_t bytes[5] = {0, 0, 0, 0, 0x77};
  PackTimeCode(bytes, 12, 34, 56, 7);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0x56);
  EXPECT_EQ(bytes[3], 0xC7);
  EXPECT_EQ(bytes[4], 0x77);  // nothing past the four bytes
}

TEST(TimeCode, RoundTripUpTo99Hours) {
  for (int64_t frames = 0; frames < 100 * int64_t{kFramesPerHour}; frames += 7919) {
    TimeCode code{};
    FramesToTimeCode(code, frames);
    ASSERT_EQ(TimeCodeToFrames(code), frames);
    ASSERT_EQ(code[3] & 0xC0, 0xC0);
  }
}

// At 25 frames a second (625/50): 90,000 frames an hour, 1,500 a minute,
// and the frame-rate code 01 in byte 3.
TEST(TimeCode, TwentyFiveFramesASecond) {
  struct Case {
    int64_t frames;
    TimeCode code;
  };
  for (const Case& c : {Case{0, {0x00, 0x00, 0x00, 0x40}}, Case{24, {0x00, 0x00, 0x00, 0x64}},
                        Case{25, {0x00, 0x00, 0x01, 0x40}}, Case{90000 + 1500 * 2 + 25 * 3 + 4, {0x01, 0x02, 0x03, 0x44}},
                        Case{90000 * 99 + 1500 * 59 + 25 * 59 + 24, {0x99, 0x59, 0x59, 0x64}}}) {
    TimeCode code{};
    FramesToTimeCode(code, c.frames, kTimeCode25);
    EXPECT_EQ(code, c.code) << c.frames;
    EXPECT_EQ(TimeCodeToFrames(code, kTimeCode25), c.frames);
    // The frame-rate bits are ignored on reading at either rate.
    code[3] = static_cast<uint8_t>((code[3] & 0x3F) | 0xC0);
    EXPECT_EQ(TimeCodeToFrames(code, kTimeCode25), c.frames);
  }
  TimeCode packed{};
  PackTimeCode(packed, 0, 59, 59, 24, kTimeCode25);
  EXPECT_EQ(packed, (TimeCode{0x00, 0x59, 0x59, 0x64}));
  EXPECT_EQ(TimeCodeRateOf(VideoStandard::k625_50).code, 0x40);
  EXPECT_EQ(TimeCodeRateOf(VideoStandard::k525_60).code, 0xC0);
}

TEST(TimeCode, FormatTicks90k) {
  EXPECT_EQ(FormatTicks90k(0), "0:00:00.000");
  EXPECT_EQ(FormatTicks90k(89), "0:00:00.000");
  EXPECT_EQ(FormatTicks90k(90000u * 3661 + 45000), "1:01:01.500");
  EXPECT_EQ(FormatTicks90k(0xFFFFFFFFu), "13:15:21.858");
}

TEST(OutputNames, CarryTheGivenNumbers) {
  EXPECT_EQ(VobFileName(1, 1), "VTS_01_1.VOB");
  EXPECT_EQ(VobFileName(12, 9), "VTS_12_9.VOB");
  EXPECT_EQ(VtsIfoName(1), "VTS_01_0.IFO");
  EXPECT_EQ(VtsIfoName(99), "VTS_99_0.IFO");
  EXPECT_EQ(VtsBupName(7), "VTS_07_0.BUP");
}

}  // namespace
}  // namespace kestrel
