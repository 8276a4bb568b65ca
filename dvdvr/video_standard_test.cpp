#include "dvdvr/video_standard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "dvdvr/program_stream.h"

namespace kestrel {
namespace {

// A pack of video stream 0xE0 whose sequence header (start code, size and
// frame rate) begins at byte `at`.
std::array<uint8_t, 2048> VideoPack(size_t at, int width, int height, uint8_t frameRateCode,
                                    uint8_t stream = pes_packet::kFirstVideoStream) {
  std::array<uint8_t, 2048> pack{};
  std::memcpy(pack.data(), kPackStartCode, 4);
  const uint8_t pes[] = {0x00, 0x00, 0x01, stream};
  std::memcpy(pack.data() + pack_header::kBytes, pes, 4);
  const uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4), uint8_t((width << 4) | (height >> 8)),
                            uint8_t(height), uint8_t(0x20 | frameRateCode)};
  if (at + sizeof header <= pack.size()) std::memcpy(pack.data() + at, header, sizeof header);
  return pack;
}

TEST(VideoStandardTest, SizeAndFrameRateNameTheSystem) {
  struct Case {
    int width, height;
    uint8_t frameRateCode;
    std::optional<VideoStandard> standard;
  };
  const Case cases[] = {
      {720, 576, 3, VideoStandard::k625_50}, {352, 576, 3, VideoStandard::k625_50},
      {352, 288, 3, VideoStandard::k625_50}, {720, 480, 4, VideoStandard::k525_60},
      {352, 480, 4, VideoStandard::k525_60}, {352, 240, 4, VideoStandard::k525_60},
      {720, 480, 3, std::nullopt},           {720, 576, 4, std::nullopt},
      {720, 576, 5, std::nullopt},           {1920, 1080, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " rate code " << int(c.frameRateCode));
    const auto pack = VideoPack(40, c.width, c.height, c.frameRateCode);
    ASSERT_EQ(FindSequenceHeader(pack.data()), 40u);
    const SequenceHeaderFields fields = ReadSequenceHeader(pack.data() + 40);
    EXPECT_EQ(fields.width, c.width);
    EXPECT_EQ(fields.height, c.height);
    EXPECT_EQ(fields.frameRateCode, c.frameRateCode);
    EXPECT_EQ(StandardOfSequenceHeader(fields), c.standard);
  }
}

// The header is looked for from byte 18 to byte 511 of a packet of video
// stream 0xE0 only.
TEST(VideoStandardTest, SequenceHeaderSearchedWhereRecordersPutIt) {
  EXPECT_EQ(FindSequenceHeader(VideoPack(18, 720, 576, 3).data()), 18u);
  EXPECT_EQ(FindSequenceHeader(VideoPack(511, 720, 576, 3).data()), 511u);
  EXPECT_EQ(FindSequenceHeader(VideoPack(512, 720, 576, 3).data()), 0u);
  EXPECT_EQ(FindSequenceHeader(VideoPack(40, 720, 576, 3, 0xE1).data()), 0u);
  EXPECT_EQ(FindSequenceHeader(VideoPack(40, 720, 576, 3, 0xC0).data()), 0u);
  auto damaged = VideoPack(40, 720, 576, 3);
  damaged[3] = 0xBB;  // not a pack
  EXPECT_EQ(FindSequenceHeader(damaged.data()), 0u);

  // Over several sectors: the first pack that has one.
  std::vector<uint8_t> sectors;
  for (const auto& pack : {VideoPack(600, 720, 480, 4), VideoPack(40, 352, 288, 3), VideoPack(40, 720, 480, 4)}) {
    sectors.insert(sectors.end(), pack.begin(), pack.end());
  }
  const auto first = FirstSequenceHeader(sectors.data(), 3);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->height, 288);
  EXPECT_FALSE(FirstSequenceHeader(sectors.data(), 1));
}

}  // namespace
}  // namespace kestrel
