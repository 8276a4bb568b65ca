// The presentation clock on video streams built here picture by picture,
// cut into PES packets where a case needs it: sparse PTS, GOPs that show
// pictures before their I picture, repeated fields, a start code split over
// two packets, GOPs without any PTS, and bytes that are no stream at all.
#include "authoring/presentation_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"

namespace kestrel {
namespace {

constexpr uint64_t kNtscFrame = 3003;
constexpr uint64_t kPalFrame = 3600;

struct Picture {
  uint16_t temporalReference;
  uint8_t codingType;  // 1 I, 2 P, 3 B
  bool repeatFirstField = false;
  bool gopHeader = false;
};

// A video elementary stream: a sequence header (with its extension) in
// front, then each picture with its header, coding extension and one slice.
// `pictureAt[i]` is where picture i's start code begins.
struct Elementary {
  std::vector<uint8_t> bytes;
  std::vector<size_t> pictureAt;
};

Elementary MakeElementary(const std::vector<Picture>& pictures, uint8_t frameRateCode, bool progressiveSequence) {
  Elementary es;
  auto put = [&](std::initializer_list<uint8_t> b) { es.bytes.insert(es.bytes.end(), b); };
  put({0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, uint8_t(0x20 | frameRateCode), 0xFF, 0xFF, 0xE0, 0x18});
  put({0x00, 0x00, 0x01, 0xB5, 0x14, uint8_t(0x82 | (progressiveSequence ? 0x08 : 0)), 0x00, 0x01, 0x00, 0x00});
  for (const Picture& p : pictures) {
    if (p.gopHeader) put({0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});
    es.pictureAt.push_back(es.bytes.size());
    put({0x00, 0x00, 0x01, 0x00, uint8_t(p.temporalReference >> 2),
         uint8_t(((p.temporalReference & 3) << 6) | (p.codingType << 3)), 0xFF, 0xF8});
    // Picture coding extension: frame picture, top field first, the repeat flag.
    put({0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, uint8_t(0x80 | (p.repeatFirstField ? 0x02 : 0)), 0x80});
    put({0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x00, 0x10, 0x20});
  }
  return es;
}

// A 2048-byte pack holding one video PES packet with `payload`, with a PTS
// when given, and a padding packet after it.
std::array<uint8_t, kSectorBytes> VideoPack(const uint8_t* payload, size_t size, std::optional<uint64_t> pts) {
  std::array<uint8_t, kSectorBytes> pack{};
  std::memcpy(pack.data(), kPackStartCode, 4);
  WritePackScr(pack.data(), 1000, 0);
  uint8_t* pes = pack.data() + pack_header::kBytes;
  const size_t headerData = pts ? 5 : 0;
  const size_t length = 3 + headerData + size;
  pes[2] = 0x01;
  pes[3] = pes_packet::kFirstVideoStream;
  PutBE16(pes + 4, static_cast<uint16_t>(length));
  pes[6] = 0x81;
  pes[7] = pts ? 0x80 : 0x00;
  pes[8] = static_cast<uint8_t>(headerData);
  if (pts) {
    uint8_t* t = pes + 9;
    t[0] = static_cast<uint8_t>(0x21 | ((*pts >> 29) & 0x0E));
    t[1] = static_cast<uint8_t>(*pts >> 22);
    t[2] = static_cast<uint8_t>(((*pts >> 14) & 0xFE) | 1);
    t[3] = static_cast<uint8_t>(*pts >> 7);
    t[4] = static_cast<uint8_t>(((*pts << 1) & 0xFE) | 1);
  }
  std::memcpy(pes + 9 + headerData, payload, size);
  uint8_t* padding = pes + 6 + length;
  const size_t left = static_cast<size_t>(pack.data() + kSectorBytes - padding);
  padding[2] = 0x01;
  padding[3] = 0xBE;
  PutBE16(padding + 4, static_cast<uint16_t>(left - 6));
  return pack;
}

// A PES packet: the stream bytes from `from` up to `to`, with a PTS or not.
struct Packet {
  size_t from, to;
  std::optional<uint64_t> pts;
};

VobuPresentation ReadVobu(PresentationClock& clock, const Elementary& es, const std::vector<Packet>& packets) {
  for (const Packet& p : packets) {
    const auto pack = VideoPack(es.bytes.data() + p.from, p.to - p.from, p.pts);
    AddPackToPresentationClock(clock, pack.data());
  }
  return FinishVobuPresentation(clock);
}

TEST(PresentationClockTest, EveryPictureIsPlacedFromWhicheverCarriesAPts) {
  const uint64_t t0 = 900000;
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    uint8_t frameRateCode;
    bool progressive;
    // PES packets: {first picture, picture after the last, 1 when stamped
    // with the PTS of its first picture}.
    std::vector<std::array<int, 3>> packets;
    int shownAtT0;  // the temporal_reference shown at t0
    uint64_t start, end;
  };
  // Decode order of a closed GOP: I0 P3 B1 B2 P6 B4 B5 (display 0..6).
  const std::vector<Picture> closed = {{0, 1, false, true}, {3, 2}, {1, 3}, {2, 3}, {6, 2}, {4, 3}, {5, 3}};
  // An open GOP: its two B pictures are shown before its I picture.
  const std::vector<Picture> open = {{2, 1, false, true}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}};
  const Case cases[] = {
      // Only the first of several pictures in one packet carries a PTS.
      {"seven pictures, one PTS", closed, 4, false, {{0, 7, 1}}, 0, t0, t0 + 7 * kNtscFrame},
      // The PTS of the I picture is not the start of the VOBU.
      {"open GOP", open, 4, false, {{0, 6, 1}}, 2, t0 - 2 * kNtscFrame, t0 + 4 * kNtscFrame},
      // Only a B picture late in the GOP is stamped.
      {"a late PTS places the earlier pictures", closed, 3, false, {{0, 5, 0}, {5, 7, 1}}, 0, t0,
       t0 + 7 * kPalFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Elementary es = MakeElementary(c.pictures, c.frameRateCode, c.progressive);
    const uint64_t frame = c.frameRateCode == 3 ? kPalFrame : kNtscFrame;
    std::vector<Packet> packets;
    for (const auto& [first, last, stamped] : c.packets) {
      const size_t from = first == 0 ? 0 : es.pictureAt[size_t(first)];
      const size_t to = size_t(last) >= c.pictures.size() ? es.bytes.size() : es.pictureAt[size_t(last)];
      std::optional<uint64_t> pts;
      // The PTS the packet's first picture is shown at.
      if (stamped) pts = t0 + uint64_t(c.pictures[size_t(first)].temporalReference - c.shownAtT0) * frame;
      packets.push_back({from, to, pts});
    }
    PresentationClock clock;
    const VobuPresentation shown = ReadVobu(clock, es, packets);
    EXPECT_TRUE(shown.hasPictures);
    EXPECT_EQ(shown.pictures, int(c.pictures.size()));
    EXPECT_EQ(shown.start, c.start);
    EXPECT_EQ(shown.end, c.end);
  }
}

// 29.97 frames a second with 3:2 pull-down: every other frame shows a field
// more. Four frames take ten fields, five frames' time.
TEST(PresentationClockTest, RepeatedFieldsLengthenPictures) {
  std::vector<Picture> pictures = {{0, 1, true, true}, {1, 2, false}, {2, 2, true}, {3, 2, false}};
  const Elementary es = MakeElementary(pictures, 4, false);
  PresentationClock clock;
  const VobuPresentation shown = ReadVobu(clock, es, {{0, es.bytes.size(), 90000}});
  EXPECT_EQ(shown.start, 90000u);
  EXPECT_EQ(shown.end, 90000u + 5 * kNtscFrame);

  // In a progressive sequence a repeated frame is shown two (or three) times.
  PresentationClock progressive;
  const Elementary film = MakeElementary({{0, 1, true, true}, {1, 2, false}}, 1, true);
  const VobuPresentation twice = ReadVobu(progressive, film, {{0, film.bytes.size(), 0}});
  // Top field first: three frames of 3753.75 ticks, then one (to the tick).
  EXPECT_NEAR(double(twice.end), 4 * 3753.75, 1.0);
}

// A start code whose first bytes end one PES packet belongs to that packet:
// the PTS of the next packet is for the first picture that begins there.
TEST(PresentationClockTest, StartCodeSplitOverTwoPackets) {
  const std::vector<Picture> pictures = {{0, 1, false, true}, {3, 2}, {1, 3}, {2, 3}};
  const Elementary es = MakeElementary(pictures, 4, false);
  const uint64_t t0 = 45000;
  for (size_t split : {1, 2, 3}) {
    SCOPED_TRACE("split " + std::to_string(split) + " bytes into the P picture's start code");
    const size_t cut = es.pictureAt[1] + split;
    PresentationClock clock;
    // The second packet's PTS is that of B1, the first picture to begin in it.
    const VobuPresentation shown = ReadVobu(clock, es, {{0, cut, t0}, {cut, es.bytes.size(), t0 + kNtscFrame}});
    EXPECT_EQ(shown.pictures, 4);
    EXPECT_EQ(shown.start, t0);
    EXPECT_EQ(shown.end, t0 + 4 * kNtscFrame) << "P3 is shown last";
  }
}

// A GOP without any PTS follows the pictures before it; after a restart
// nothing places it.
TEST(PresentationClockTest, GopWithoutPtsFollowsThePicturesBefore) {
  const std::vector<Picture> gop = {{0, 1, false, true}, {2, 2}, {1, 3}};
  const Elementary es = MakeElementary(gop, 3, false);
  PresentationClock clock;
  const VobuPresentation first = ReadVobu(clock, es, {{0, es.bytes.size(), 7200}});
  EXPECT_EQ(first.end, 7200 + 3 * kPalFrame);
  const VobuPresentation second = ReadVobu(clock, es, {{0, es.bytes.size(), std::nullopt}});
  EXPECT_TRUE(second.hasPictures);
  EXPECT_EQ(second.start, first.end);
  EXPECT_EQ(second.end, first.end + 3 * kPalFrame);

  RestartPresentationClock(clock);
  const VobuPresentation lost = ReadVobu(clock, es, {{0, es.bytes.size(), std::nullopt}});
  EXPECT_FALSE(lost.hasPictures);
}

// The 33-bit clock runs over to 0 inside a VOBU.
TEST(PresentationClockTest, ClockWrapsAt33Bits) {
  const Elementary es = MakeElementary({{0, 1, false, true}, {1, 2}}, 4, false);
  PresentationClock clock;
  const VobuPresentation shown = ReadVobu(clock, es, {{0, es.bytes.size(), kPtsMask - 1000}});
  EXPECT_EQ(shown.start, kPtsMask - 1000);
  EXPECT_EQ(shown.end, 2 * kNtscFrame - 1001);
  EXPECT_EQ(PtsDifference(shown.end, shown.start), int64_t(2 * kNtscFrame));
}

// Packs of random bytes, and video packets whose lengths point past the
// sector: nothing is read outside the pack (the sanitizer build watches),
// and whatever is found stays on the clock.
TEST(PresentationClockTest, GarbageStaysInsideThePack) {
  std::mt19937 random(17);
  PresentationClock clock;
  for (int i = 0; i < 2000; ++i) {
    auto pack = std::make_unique<std::array<uint8_t, kSectorBytes>>();
    for (uint8_t& b : *pack) b = static_cast<uint8_t>(random() & (i % 3 == 0 ? 0x01 : 0xFF));
    std::memcpy(pack->data(), kPackStartCode, 4);
    (*pack)[13] = static_cast<uint8_t>(random() & 0x07);
    uint8_t* pes = pack->data() + pack_header::kBytes + ((*pack)[13] & 0x07);
    pes[0] = 0x00;
    pes[1] = 0x00;
    pes[2] = 0x01;
    pes[3] = pes_packet::kFirstVideoStream;
    pes[6] = 0x80 | (pes[6] & 0x3F);
    AddPackToPresentationClock(clock, pack->data());
    if (i % 7 == 0) {
      const VobuPresentation shown = FinishVobuPresentation(clock);
      if (shown.hasPictures) {
        EXPECT_LE(shown.start, kPtsMask);
        EXPECT_LE(shown.end, kPtsMask);
      }
    }
  }
}

}  // namespace
}  // namespace kestrel
