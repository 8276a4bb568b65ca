#include "dvdvr/stream_kind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/byte_order.h"
#include "dvdvr/input_file_set.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

// The first VOBU start of a recording made by make-dvdvr (ffmpeg's muxers).
std::optional<std::string> FirstVobuStart(const std::string& mux) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(1.0)};
  recipe.mux = mux;
  std::optional<testing::MadeRecording> made = testing::MakeRecording(recipe, folder.path());
  if (!made) return std::nullopt;
  const std::string stream = testing::ReadWholeFile(made->vro);
  for (size_t at = 0; at + 2048 <= stream.size(); at += 2048) {
    if (IsPackSector(reinterpret_cast<const uint8_t*>(stream.data() + at))) return stream.substr(at, 2048);
  }
  return std::nullopt;
}

TEST(StreamKindTest, RecordingsFromTheMuxers) {
  // A DVD-VR recording: the recorder's data packet (private stream 2) follows
  // the system header of every VOBU start.
  std::optional<std::string> dvd = FirstVobuStart("dvd");
  ASSERT_TRUE(dvd);
  EXPECT_TRUE(HasOwnNavigationPacks(reinterpret_cast<const uint8_t*>(dvd->data())));
  // A plain program stream: video follows the system header directly.
  std::optional<std::string> vob = FirstVobuStart("vob");
  ASSERT_TRUE(vob);
  EXPECT_FALSE(HasOwnNavigationPacks(reinterpret_cast<const uint8_t*>(vob->data())));
}

// A VOBU start whose system header has `headerLength` bytes after its length
// field, followed by a packet of `streamId`; in a block of exactly one sector.
std::unique_ptr<uint8_t[]> VobuStart(uint32_t headerLength, uint8_t streamId, bool systemHeader = true) {
  auto sector = std::make_unique<uint8_t[]>(2048);
  std::memset(sector.get(), 0, 2048);
  const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA};
  std::memcpy(sector.get(), pack, 4);
  if (systemHeader) {
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xBB};
    std::memcpy(sector.get() + 14, header, 4);
  }
  PutBE16(sector.get() + 18, headerLength);
  const size_t packet = 20 + headerLength;
  if (packet + 4 <= 2048) {
    const uint8_t start[] = {0x00, 0x00, 0x01, streamId};
    std::memcpy(sector.get() + packet, start, 4);
  }
  return sector;
}

TEST(StreamKindTest, PacketAfterTheSystemHeader) {
  struct Case {
    const char* purpose;
    uint32_t headerLength;
    uint8_t streamId;
    bool systemHeader;
    bool own;
  };
  const Case cases[] = {
      {"private stream 2 (recorder's data)", 12, 0xBF, true, true},
      {"private stream 1 (AC-3, LPCM)", 12, 0xBD, true, false},
      {"first audio stream", 12, 0xC0, true, false},
      {"last video stream", 12, 0xEF, true, false},
      {"beyond the video streams", 12, 0xF0, true, true},
      {"padding stream", 12, 0xBE, true, true},
      {"a pack without system header", 12, 0xE0, false, true},
      {"video packet in the last four bytes", 2048 - 24, 0xE0, true, false},
      {"system header one byte too long for a packet", 2048 - 23, 0xE0, true, true},
      {"system header longer than the sector", 0xFFFF, 0xE0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    EXPECT_EQ(HasOwnNavigationPacks(VobuStart(c.headerLength, c.streamId, c.systemHeader).get()), c.own);
  }
}

}  // namespace
}  // namespace kestrel
