#include "authoring/chunk_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/nav_pack_layout.h"
#include "authoring/small_file_system.h"
#include "authoring/vobu_pointers.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/test_sectors.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"
#include "tools/run_program.h"

namespace kestrel {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::MakeSectors;
using testing::SectorKind;
using testing::SectorTag;

constexpr size_t kMiB = 1048576;
constexpr uint32_t kScrExtension = 123;
constexpr size_t kSystemHeaderBytes = 12;                 // L
constexpr size_t kPacketAt = 20 + kSystemHeaderBytes;     // 32
constexpr size_t kPesHeaderBytes = 9 + 5;                 // with a PTS
constexpr size_t kPayloadTag = 200;                       // clear of every header

void PutPackHeader(uint8_t* p, uint32_t scr) {
  PutBE32(p, 0x000001BA);
  WritePackScr(p, scr, kScrExtension);
  p[10] = 0x01;  // mux rate
  p[11] = 0x89;
  p[12] = 0xC3;
  p[13] = 0xF8;  // no stuffing
}

// A VOBU start: pack header, a 12-byte system header, then a PES packet of
// `streamId` with a PTS, `length` bytes long (0: filling the sector).
Bytes VobuStart(uint32_t scr, uint8_t streamId, uint32_t tag, uint32_t length = 0) {
  Bytes s(kSectorBytes, 0);
  PutPackHeader(s.data(), scr);
  PutBE32(&s[14], 0x000001BB);
  PutBE16(&s[18], kSystemHeaderBytes);
  for (size_t i = 0; i < kSystemHeaderBytes; ++i) s[20 + i] = uint8_t(0x80 + i);
  uint8_t* pes = &s[kPacketAt];
  PutBE32(pes, 0x00000100u | streamId);
  PutBE16(pes + 4, length != 0 ? length : kSectorBytes - kPacketAt - 6);
  pes[6] = 0x81;
  pes[7] = 0x80;
  pes[8] = 5;
  pes[9] = 0x21;
  for (size_t i = kPacketAt + kPesHeaderBytes; i < kSectorBytes; ++i) s[i] = uint8_t(i * 7 + tag);
  PutBE32(&s[kPayloadTag], tag);
  return s;
}

Bytes Join(const std::vector<Bytes>& sectors) {
  Bytes all;
  for (const Bytes& s : sectors) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// The data pack that must follow the placeholder of `in` (written out field by field).
Bytes ExpectedDataPack(const Bytes& in, uint32_t newLength) {
  Bytes d(kSectorBytes, 0);
  std::memcpy(d.data(), in.data(), 14);
  WritePackScr(d.data(), ReadPackScr(in.data()) + 170, kScrExtension);
  std::memcpy(&d[14], &in[kPacketAt], kPesHeaderBytes);
  PutBE16(&d[18], newLength);
  d[22] = uint8_t(5 + kSystemHeaderBytes + 6);
  std::memset(&d[14 + kPesHeaderBytes], 0xFF, kSystemHeaderBytes + 6);
  std::memcpy(&d[14 + kPesHeaderBytes + kSystemHeaderBytes + 6], &in[kPacketAt + kPesHeaderBytes],
              kSectorBytes - kPacketAt - kPesHeaderBytes);
  return d;
}

Bytes ExpectedPlaceholder(const Bytes& in) {
  Bytes p(kSectorBytes, 0);
  std::memcpy(p.data(), in.data(), kPacketAt);
  return p;
}

Bytes SectorOf(const uint8_t* buffer, size_t index) {
  return Bytes(buffer + index * kSectorBytes, buffer + (index + 1) * kSectorBytes);
}

TEST(InsertNavPlaceholders, SplitsMediaVobuStartsAndPassesTheRest) {
  const Bytes video = VobuStart(900000, 0xE0, 1);
  const Bytes audioEmpty = VobuStart(903000, 0xC0, 2, 0);
  Bytes zeroLength = audioEmpty;
  PutBE16(&zeroLength[kPacketAt + 4], 0);  // packet length 0
  const Bytes shortVideo = VobuStart(906000, 0xE0, 3, 1000);  // followed by other bytes
  const Bytes ownNav = VobuStart(909000, 0xBF, 4);
  Bytes wildHeader = VobuStart(912000, 0xE0, 5);
  PutBE16(&wildHeader[18], 0xFFFF);  // a system header running far past the sector
  const std::string plainText = MakeSectors({{SectorKind::Pack, 1}}, 9);
  const Bytes plain(plainText.begin(), plainText.end());
  const std::vector<Bytes> input = {video, plain, zeroLength, shortVideo, ownNav, wildHeader};

  const size_t out = 3 * kSectorBytes;
  const size_t reserve = 4 * kSectorBytes;
  Bytes buffer(out + reserve + input.size() * kSectorBytes + kSectorBytes, 0xAB);
  const Bytes in = Join(input);
  std::memcpy(&buffer[out + reserve], in.data(), in.size());
  const Expansion e = InsertNavPlaceholders(buffer, out, reserve, in.size());
  EXPECT_EQ(e.inputBytesUsed, in.size());
  ASSERT_EQ(e.outputBytes, 8 * kSectorBytes);
  const uint8_t* o = &buffer[out];
  EXPECT_EQ(SectorOf(o, 0), ExpectedPlaceholder(video));
  EXPECT_EQ(SectorOf(o, 1), ExpectedDataPack(video, 2028));
  EXPECT_EQ(SectorOf(o, 2), plain);
  EXPECT_EQ(SectorOf(o, 3), zeroLength);
  EXPECT_EQ(SectorOf(o, 4), ExpectedPlaceholder(shortVideo));
  // A packet that ends early keeps what follows it: its length grows by the stuffing only.
  EXPECT_EQ(SectorOf(o, 5), ExpectedDataPack(shortVideo, 1000 + 18));
  EXPECT_EQ(SectorOf(o, 6), ownNav);
  EXPECT_EQ(SectorOf(o, 7), wildHeader);
  // Bytes in front of the output are never touched.
  EXPECT_EQ(buffer[out - 1], 0xAB);
  EXPECT_EQ(buffer[0], 0xAB);
}

TEST(InsertNavPlaceholders, DataPackClockRunsOnInAllThirtyThreeBits) {
  // Bytes 4..9 of the VOBU start and of its data pack, worked out by hand
  // from the 33-bit SCR base and the 9-bit extension 0x1A5 (0 in the last).
  struct Case {
    const char* purpose;
    uint8_t in[6];
    uint8_t out[6];
  } cases[] = {
      {"bit 32 set (a clock past 13 hours)", {0x66, 0x34, 0x57, 0x3C, 0x4F, 0x4B},
       {0x66, 0x34, 0x57, 0x41, 0x9F, 0x4B}},
      {"170 ticks carry into bit 32", {0x5F, 0xFF, 0xFF, 0xFD, 0x07, 0x4B},
       {0x64, 0x00, 0x04, 0x02, 0x57, 0x4B}},
      {"the 33-bit clock wraps", {0x7F, 0xFF, 0xFF, 0xFD, 0x07, 0x4B}, {0x44, 0x00, 0x04, 0x02, 0x57, 0x4B}},
      {"a small clock", {0x44, 0x00, 0x04, 0x80, 0x04, 0x01}, {0x44, 0x00, 0x04, 0x85, 0x54, 0x01}},
  };
  for (const Case& c : cases) {
    Bytes start = VobuStart(0, 0xE0, 1);
    std::memcpy(&start[4], c.in, 6);
    Bytes buffer(3 * kSectorBytes, 0);
    std::memcpy(&buffer[kSectorBytes], start.data(), kSectorBytes);
    ASSERT_EQ(InsertNavPlaceholders(buffer, 0, kSectorBytes, kSectorBytes).outputBytes, 2 * kSectorBytes);
    EXPECT_EQ(Bytes(&buffer[4], &buffer[10]), Bytes(c.in, c.in + 6)) << c.purpose;  // placeholder
    EXPECT_EQ(Bytes(&buffer[kSectorBytes + 4], &buffer[kSectorBytes + 10]), Bytes(c.out, c.out + 6))
        << c.purpose;
  }
}

TEST(InsertNavPlaceholders, StopsBeforeOvertakingItsInput) {
  // Three VOBU starts with one sector of room: only one can be expanded.
  std::vector<Bytes> input;
  for (uint32_t i = 0; i < 3; ++i) input.push_back(VobuStart(i * 3000, 0xE0, i));
  const Bytes in = Join(input);
  Bytes buffer(kSectorBytes + in.size(), 0);
  std::memcpy(&buffer[kSectorBytes], in.data(), in.size());
  const Expansion e = InsertNavPlaceholders(buffer, 0, kSectorBytes, in.size());
  EXPECT_EQ(e.inputBytesUsed, kSectorBytes);
  EXPECT_EQ(e.outputBytes, 2 * kSectorBytes);
  EXPECT_EQ(SectorOf(buffer.data(), 2), input[1]);  // not yet expanded input intact
  // A request reaching beyond the buffer is cut to it.
  EXPECT_EQ(InsertNavPlaceholders(buffer, 0, buffer.size(), 4 * kSectorBytes).outputBytes, 0u);
  EXPECT_EQ(InsertNavPlaceholders(buffer, buffer.size() + 1, 0, kSectorBytes).outputBytes, 0u);
}

struct Input {
  ConversionSettings settings;
  ConversionProgress progress;
  testing::ScriptedUserInterface ui;
  ChunkStream stream;

  Input() { progress.sectorsToConvert = 1 << 30; }
  ~Input() {
    if (stream.input != platform::kInvalidHandle) platform::RawClose(stream.input);
  }
  void Open(const std::string& path) {
    ASSERT_TRUE(SetPath(stream.inputName, path));
    stream.input = platform::RawOpen(path.c_str(), "rb");
    ASSERT_NE(stream.input, platform::kInvalidHandle);
  }
  int32_t Fill(ChunkBuffer& chunk) { return FillChunk(stream, chunk, settings, progress, ui); }
};

// Tags of the sectors of the latest stretch.
std::vector<int32_t> StretchTags(const ChunkStream& s, ChunkBuffer& chunk) {
  std::vector<int32_t> tags;
  for (int32_t at = s.tailBytes; at < s.tailBytes + s.stretchBytes; at += int32_t(kSectorBytes))
    tags.push_back(SectorTag(chunk.data() + at));
  return tags;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> r;
  for (int32_t i = from; i < to; ++i) r.push_back(i);
  return r;
}

TEST(DetectStreamKind, ReserveOnlyForStreamsWithoutNavigationPacks) {
  testing::TempFolder folder;
  const Bytes video = VobuStart(0, 0xE0, 0);
  const Bytes audio = VobuStart(0, 0xC0, 0);
  const Bytes ownNav = VobuStart(0, 0xBF, 0);
  const std::string garbage = MakeSectors({{SectorKind::Garbage, 3}});
  // An image whose file system fills more than the first 16 MiB.
  const std::string longGarbage = MakeSectors({{SectorKind::Garbage, int32_t(ChunkBuffer::kSectors) + 5}});
  struct Case {
    const char* purpose;
    std::string bytes;
    int32_t reserve;
  } cases[] = {
      {"recorder data packet after the system header", std::string(ownNav.begin(), ownNav.end()), 0},
      {"video right after the system header", std::string(video.begin(), video.end()), kInsertionReserve},
      {"audio right after the system header", std::string(audio.begin(), audio.end()), kInsertionReserve},
      {"first pack is no VOBU start", MakeSectors({{SectorKind::Pack, 1}}) + std::string(video.begin(), video.end()), 0},
      {"non-pack sectors in front", garbage + std::string(video.begin(), video.end()), kInsertionReserve},
      {"first pack beyond the first 16 MiB", longGarbage + std::string(video.begin(), video.end()),
       kInsertionReserve},
      {"no pack at all", garbage, 0},
      {"empty file", "", 0},
  };
  ChunkBuffer chunk;
  for (const Case& c : cases) {
    const std::string path = folder.File("in.vob");
    ASSERT_TRUE(testing::WriteWholeFile(path, c.bytes));
    platform::FileHandle h = platform::RawOpen(path.c_str(), "rb");
    ASSERT_NE(h, platform::kInvalidHandle);
    ChunkStream stream;
    stream.reserveBytes = 77;
    DetectStreamKind(stream, chunk, h);
    platform::RawClose(h);
    EXPECT_EQ(stream.reserveBytes, c.reserve) << c.purpose;
  }
}

TEST(FillChunk, ContinuesIntoEveryFollowingPieceItReaches) {
  testing::TempFolder folder;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VR1"), MakeSectors({{SectorKind::Vobu, 1}, {SectorKind::Pack, 9}}, 0)));
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VR2"), MakeSectors({{SectorKind::Pack, 7}}, 10)));
  // A piece that ends in a part of a sector: the part is no sector of the stream.
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VR3"), MakeSectors({{SectorKind::Pack, 3}}, 17) + "xyz"));
  ChunkBuffer chunk;
  {
    Input in;
    in.settings.readFollowingFiles = 1;
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VR1")));
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    EXPECT_EQ(StretchTags(in.stream, chunk), Range(0, 20));
    EXPECT_EQ(in.stream.inputEnded, 1);
    EXPECT_EQ(PathText(in.stream.inputName), folder.File("REC.VR3"));
    EXPECT_EQ(in.progress.sectorsRead, 20);
  }
  {
    Input in;  // following files not wanted
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VR1")));
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    EXPECT_EQ(StretchTags(in.stream, chunk), Range(0, 10));
    EXPECT_EQ(in.stream.inputEnded, 1);
  }
  {
    Input in;  // a cut range that ends inside the second piece
    in.settings.readFollowingFiles = 1;
    in.settings.trimEnabled = 1;
    in.progress.sectorsToConvert = 13;
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VR1")));
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    EXPECT_EQ(StretchTags(in.stream, chunk), Range(0, 13));
    EXPECT_EQ(in.stream.inputEnded, 1);
    EXPECT_EQ(in.progress.sectorsRead, 13);
  }
  {
    Input in;  // a cut range inside the first piece
    in.settings.readFollowingFiles = 1;
    in.settings.trimEnabled = 1;
    in.progress.sectorsToConvert = 4;
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VR1")));
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    EXPECT_EQ(StretchTags(in.stream, chunk), Range(0, 4));
    EXPECT_EQ(in.stream.inputEnded, 1);
    EXPECT_EQ(PathText(in.stream.inputName), folder.File("REC.VR1"));
  }
}

TEST(FillChunk, CutRangeEndsTheLastStretchExactly) {
  testing::TempFolder folder;
  const int32_t sectors = int32_t(ChunkBuffer::kSectors) + 1000;  // more than one stretch
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VRO"), MakeSectors({{SectorKind::Pack, sectors}})));
  ChunkBuffer chunk;
  Input in;
  in.settings.trimEnabled = 1;
  in.progress.sectorsToConvert = int32_t(ChunkBuffer::kSectors) + 100;
  ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VRO")));
  // The tail kept from the previous stretch stays in front of the new data.
  std::memset(chunk.data(), 0x3C, 2 * kSectorBytes);
  in.stream.tailBytes = 2 * kSectorBytes;
  ASSERT_EQ(in.Fill(chunk), ResultOk);
  EXPECT_EQ(in.stream.stretchBytes, int32_t(ChunkBuffer::kBytes - 2 * kSectorBytes));
  EXPECT_EQ(in.stream.inputEnded, 0);
  EXPECT_EQ(chunk.data()[2 * kSectorBytes - 1], 0x3C);
  EXPECT_EQ(SectorTag(chunk.data() + 2 * kSectorBytes), 0);
  EXPECT_EQ(KeepTail(in.stream, chunk, int32_t(ChunkBuffer::kBytes)), 0);
  ASSERT_EQ(in.Fill(chunk), ResultOk);
  EXPECT_EQ(in.stream.inputEnded, 1);
  EXPECT_EQ(StretchTags(in.stream, chunk), Range(int32_t(ChunkBuffer::kSectors) - 2, int32_t(ChunkBuffer::kSectors) + 100));
  EXPECT_EQ(in.progress.sectorsRead, in.progress.sectorsToConvert);
}

TEST(FillChunk, DiscImagePiecesGiveTheirPacksInOrder) {
  testing::TempFolder folder;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("DISC.I01"),
      MakeSectors({{SectorKind::Garbage, 5}, {SectorKind::Vobu, 1}, {SectorKind::Pack, 4}, {SectorKind::Zero, 3}}, 100)));
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("DISC.I02"),
      MakeSectors({{SectorKind::Pack, 2}, {SectorKind::Garbage, 2}, {SectorKind::Pack, 3}, {SectorKind::Zero, 1}}, 113)));
  ChunkBuffer chunk;
  Input in;
  in.settings.fromDiscImage = 1;
  in.settings.readFollowingFiles = 1;
  ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("DISC.I01")));
  ASSERT_EQ(in.Fill(chunk), ResultOk);
  EXPECT_EQ(StretchTags(in.stream, chunk), (std::vector<int32_t>{105, 106, 107, 108, 109, 113, 114, 117, 118, 119}));
  EXPECT_EQ(in.stream.inputEnded, 1);
  EXPECT_EQ(in.progress.sectorsRead, 13 + 8);
  EXPECT_EQ(in.progress.sectorsDone, 8 + 3);
  EXPECT_GE(in.ui.dispatchCount, 2);
}

TEST(FillChunk, ManyShortVobusGrowTheirStretchesSafely) {
  // 5000 VOBU starts in a row: every sector gains a placeholder, far more
  // than the 1,024 the reserve alone could take in one stretch.
  testing::TempFolder folder;
  std::string bytes;
  for (uint32_t i = 0; i < 5000; ++i) {
    const Bytes s = VobuStart(i * 300, 0xE0, i);
    bytes.append(reinterpret_cast<const char*>(s.data()), s.size());
  }
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("MANY.MPG"), bytes));
  ChunkBuffer chunk;
  Input in;
  in.stream.reserveBytes = kInsertionReserve;
  ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("MANY.MPG")));
  std::vector<uint32_t> tags;
  for (int fill = 0; fill < 4 && !in.stream.inputEnded; ++fill) {
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    ASSERT_LE(size_t(in.stream.tailBytes + in.stream.stretchBytes), ChunkBuffer::kBytes);
    ASSERT_EQ(in.stream.stretchBytes % int32_t(2 * kSectorBytes), 0);
    for (int32_t at = in.stream.tailBytes; at < in.stream.tailBytes + in.stream.stretchBytes;
         at += int32_t(2 * kSectorBytes)) {
      const uint8_t* pair = chunk.data() + at;
      // The system header became stuffing, so the payload keeps its offsets.
      const uint32_t tag = GetBE32(pair + kSectorBytes + kPayloadTag);
      const Bytes original = VobuStart(tag * 300, 0xE0, tag);
      ASSERT_EQ(SectorOf(pair, 0), ExpectedPlaceholder(original)) << tag;
      ASSERT_EQ(SectorOf(pair, 1), ExpectedDataPack(original, 2028)) << tag;
      tags.push_back(tag);
    }
    EXPECT_EQ(KeepTail(in.stream, chunk, in.stream.tailBytes + in.stream.stretchBytes), 0);
  }
  EXPECT_EQ(in.stream.inputEnded, 1);
  ASSERT_EQ(tags.size(), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(tags[i], i);
  EXPECT_EQ(in.progress.sectorsRead, 5000);
}

TEST(FillChunk, OpenVobuFillingTheBufferStopsTheStream) {
  testing::TempFolder folder;
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VRO"), MakeSectors({{SectorKind::Pack, 600}})));
  ChunkBuffer chunk;
  {
    Input in;
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VRO")));
    in.stream.tailBytes = int32_t(ChunkBuffer::kBytes);  // one open VOBU fills it
    EXPECT_EQ(in.Fill(chunk), ResultDamagedStream);
    EXPECT_EQ(in.progress.sectorsRead, 0);
  }
  {
    // With placeholders a long open VOBU still leaves room for smaller reads.
    Input in;
    ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VRO")));
    in.stream.reserveBytes = kInsertionReserve;
    in.stream.tailBytes = int32_t(ChunkBuffer::kBytes - kMiB);
    std::memset(chunk.data(), 0x3C, size_t(in.stream.tailBytes));
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    EXPECT_EQ(in.stream.stretchBytes, int32_t(kMiB / 2));
    EXPECT_EQ(in.stream.inputEnded, 0);
    EXPECT_EQ(chunk.data()[in.stream.tailBytes - 1], 0x3C);
    EXPECT_EQ(SectorTag(chunk.data() + in.stream.tailBytes), 0);
    in.stream.tailBytes = int32_t(ChunkBuffer::kBytes - kSectorBytes);
    EXPECT_EQ(in.Fill(chunk), ResultDamagedStream);
  }
}

TEST(FillChunk, PlaceholdersInARealProgramStream) {
  testing::TempFolder folder;
  const std::string source = folder.File("clip.vob");
  const int made = tools::RunProgram(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "testsrc2=size=352x240:rate=30000/1001", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
       "-t", "2", "-c:v", "mpeg2video", "-b:v", "600k", "-g", "12", "-c:a", "mp2", "-b:a", "96k",
       // The clock passes 2^32 ticks a third of a second in.
       "-output_ts_offset", "47721.5", "-f", "vob", source});
  if (made != 0) GTEST_SKIP() << "ffmpeg could not make the test stream";
  const std::string original = testing::ReadWholeFile(source);
  ASSERT_EQ(original.size() % kSectorBytes, 0u);
  const auto* o = reinterpret_cast<const uint8_t*>(original.data());
  const size_t sectors = original.size() / kSectorBytes;
  size_t vobuStarts = 0;
  for (size_t i = 0; i < sectors; ++i) vobuStarts += IsVobuStart(o + i * kSectorBytes) ? 1 : 0;
  ASSERT_GE(vobuStarts, 2u);

  ChunkBuffer chunk;
  Input in;
  ASSERT_NO_FATAL_FAILURE(in.Open(source));
  DetectStreamKind(in.stream, chunk, in.stream.input);
  EXPECT_EQ(in.stream.reserveBytes, kInsertionReserve);
  ASSERT_EQ(platform::RawSeekTo(in.stream.input, 0), 0);
  ASSERT_EQ(in.Fill(chunk), ResultOk);
  EXPECT_EQ(in.stream.inputEnded, 1);
  ASSERT_EQ(size_t(in.stream.stretchBytes), (sectors + vobuStarts) * kSectorBytes);

  // The 33-bit SCR base: bit 32 in byte 4, bit 5.
  auto Scr33 = [](const uint8_t* pack) {
    return uint64_t{(pack[4] >> 5) & 1u} << 32 | ReadPackScr(pack);
  };
  bool pastBit32 = false;
  for (size_t i = 0; i < sectors; ++i) {
    const uint8_t* sector = o + i * kSectorBytes;
    pastBit32 |= IsVobuStart(sector) && Scr33(sector) >> 32 != 0;
  }
  EXPECT_TRUE(pastBit32) << "the stream's clock should pass 2^32 ticks";

  // Every VOBU start became a placeholder and a data pack; the rest as it was.
  size_t w = 0;
  for (size_t i = 0; i < sectors; ++i) {
    const Bytes sector(o + i * kSectorBytes, o + (i + 1) * kSectorBytes);
    if (IsVobuStart(sector.data())) {
      const size_t l = GetBE16(&sector[18]);
      Bytes placeholder(kSectorBytes, 0);
      std::memcpy(placeholder.data(), sector.data(), 20 + l);
      ASSERT_EQ(SectorOf(chunk.data(), w), placeholder) << i;
      const Bytes data = SectorOf(chunk.data(), w + 1);
      EXPECT_EQ(Scr33(data.data()), (Scr33(sector.data()) + 170) % (uint64_t{1} << 33)) << i;
      EXPECT_EQ(ReadPackScrExtension(data.data()), ReadPackScrExtension(sector.data())) << i;
      EXPECT_EQ(GetBE32(&data[14]), GetBE32(&sector[20 + l])) << i;  // same stream
      EXPECT_FALSE(IsVobuStart(data.data())) << i;
      w += 2;
    } else {
      ASSERT_EQ(SectorOf(chunk.data(), w), sector) << i;
      w += 1;
    }
  }

  // An independent demuxer and decoder see the same audio and video.
  const std::string expanded = folder.File("expanded.vob");
  ASSERT_TRUE(testing::WriteWholeFile(expanded, chunk.data(), size_t(in.stream.stretchBytes)));
  auto frames = [](const std::string& path) {
    std::string out;
    tools::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:v", "-map",
                       "0:a", "-f", "framemd5", "-"},
                      &out);
    return out;
  };
  const std::string before = frames(source);
  EXPECT_NE(before.find("0,"), std::string::npos);
  EXPECT_EQ(frames(expanded), before);
}

TEST(KeepTail, MovesTheOpenVobuToTheFront) {
  ChunkBuffer chunk;
  ChunkStream s;
  for (size_t i = 0; i < 6; ++i) std::memset(chunk.data() + i * kSectorBytes, int(i + 1), kSectorBytes);
  s.tailBytes = 2 * kSectorBytes;
  s.stretchBytes = 4 * kSectorBytes;
  EXPECT_EQ(KeepTail(s, chunk, 1000), -1);                  // not a sector boundary
  EXPECT_EQ(KeepTail(s, chunk, 7 * kSectorBytes), -1);      // beyond the data
  EXPECT_EQ(KeepTail(s, chunk, 4 * kSectorBytes), int32_t(2 * kSectorBytes));
  EXPECT_EQ(chunk.data()[0], 5);
  EXPECT_EQ(chunk.data()[2 * kSectorBytes - 1], 6);
  EXPECT_EQ(s.tailBytes, int32_t(2 * kSectorBytes));
  EXPECT_EQ(s.stretchBytes, 0);
  EXPECT_EQ(KeepTail(s, chunk, 0), int32_t(2 * kSectorBytes));  // nothing completed: all stays
}

// With a writer the open VOBU goes to the front of the other place, and the
// next stretch is read behind it there while the writer may still be taking
// the completed VOBUs out of the place before: the third stretch comes back
// to the first place. The written file holds every sector once, in order.
TEST(KeepTail, WithAWriterTheNextStretchIsReadInTheOtherPlace) {
  testing::TempFolder folder;
  constexpr int32_t kSectors = int32_t(ChunkBuffer::kSectors) * 5 / 2;  // three stretches
  constexpr int32_t kOpenVobuSectors = 100;
  const std::string input = MakeSectors({{SectorKind::Pack, kSectors}}, 0);
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("REC.VRO"), input));
  platform::BlockWriter writer;
  const platform::FileHandle out = platform::RawOpen(folder.File("OUT.VOB").c_str(), "wb");
  ASSERT_NE(out, platform::kInvalidHandle);
  ChunkBuffer chunk;
  Input in;
  in.stream.writer = &writer;
  ASSERT_NO_FATAL_FAILURE(in.Open(folder.File("REC.VRO")));
  std::vector<const uint8_t*> places;
  int32_t next = 0;  // the tag of the first sector the next fill reads
  for (int stretch = 0; stretch < 3; ++stretch) {
    ASSERT_EQ(in.Fill(chunk), ResultOk);
    const std::vector<int32_t> tags = StretchTags(in.stream, chunk);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front(), next) << "stretch " << stretch;
    EXPECT_EQ(tags.back(), next + int32_t(tags.size()) - 1) << "stretch " << stretch;
    next = tags.back() + 1;
    EXPECT_EQ(in.stream.inputEnded, stretch == 2 ? 1 : 0);
    const int32_t end = in.stream.tailBytes + in.stream.stretchBytes;
    const int32_t keepFrom = in.stream.inputEnded ? end : end - kOpenVobuSectors * int32_t(kSectorBytes);
    const int32_t openVobu = SectorTag(chunk.data() + keepFrom - kSectorBytes) + 1;
    places.push_back(chunk.data());
    ASSERT_TRUE(writer.Queue(out, chunk.data(), size_t(keepFrom)));  // the writer takes them meanwhile
    if (in.stream.inputEnded) break;
    ASSERT_EQ(KeepTail(in.stream, chunk, keepFrom), kOpenVobuSectors * int32_t(kSectorBytes));
    EXPECT_NE(chunk.data(), places.back()) << "the tail went to the other place";
    EXPECT_EQ(SectorTag(chunk.data()), openVobu);
    EXPECT_EQ(SectorTag(chunk.data() + (kOpenVobuSectors - 1) * kSectorBytes), openVobu + kOpenVobuSectors - 1);
  }
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[2], places[0]);
  EXPECT_EQ(next, kSectors);
  ASSERT_TRUE(writer.Finish(out));
  platform::RawClose(out);
  EXPECT_TRUE(testing::ReadWholeFile(folder.File("OUT.VOB")) == input);
}

ProgramPaths PathsIn(const std::string& folder) {
  ProgramPaths p;
  p.workFolder = folder;
  return p;
}

// The name this process's first work file gets.
std::string OwnWorkFile(const std::string& folder, int attempt = 0) {
  return folder + WorkFileName(platform::ProcessId(), attempt);
}

TEST(WorkFile, StashAndRestoreRoundTrip) {
  testing::TempFolder folder;
  const ProgramPaths paths = PathsIn(folder.path());
  ChunkBuffer chunk;
  WorkFile work;
  std::mt19937 random(7);
  const size_t n = 3 * kMiB + 5 * kSectorBytes;
  for (size_t i = 0; i < n; ++i) chunk.data()[i] = uint8_t(random());
  const Bytes saved(chunk.data(), chunk.data() + n);
  ASSERT_EQ(StashWorkFile(chunk, work, paths, int32_t(n)), 0);
  EXPECT_EQ(work.path, OwnWorkFile(folder.path()));
  EXPECT_EQ(testing::ReadWholeFile(work.path).size(), n);
  std::memset(chunk.data(), 0, kNavRingBytes);  // what the pointer pass does to it
  ASSERT_EQ(RestoreWorkFile(chunk, work, int32_t(n)), 0);
  EXPECT_EQ(Bytes(chunk.data(), chunk.data() + n), saved);
  EXPECT_FALSE(platform::PathExists(OwnWorkFile(folder.path()).c_str()));
  // The work file is gone: a second restore fails.
  EXPECT_EQ(RestoreWorkFile(chunk, work, int32_t(n)), 1);
}

TEST(WorkFile, RestoreFailures) {
  testing::TempFolder folder;
  const ProgramPaths paths = PathsIn(folder.path());
  ChunkBuffer chunk;
  WorkFile work;
  // Shorter than asked: fails, and the file is deleted all the same.
  ASSERT_EQ(StashWorkFile(chunk, work, paths, int32_t(4 * kSectorBytes)), 0);
  EXPECT_EQ(RestoreWorkFile(chunk, work, int32_t(5 * kSectorBytes)), 1);
  EXPECT_FALSE(platform::PathExists(OwnWorkFile(folder.path()).c_str()));
  // Cut short by another process between stash and restore.
  ASSERT_EQ(StashWorkFile(chunk, work, paths, int32_t(2 * kSectorBytes)), 0);
  std::filesystem::resize_file(work.path, kSectorBytes);
  EXPECT_EQ(RestoreWorkFile(chunk, work, int32_t(2 * kSectorBytes)), 1);
  // No work folder, a count beyond the buffer, a restore without a stash.
  EXPECT_EQ(StashWorkFile(chunk, work, PathsIn(folder.File("missing/")), 0), 1);
  EXPECT_EQ(StashWorkFile(chunk, work, paths, int32_t(ChunkBuffer::kBytes) + 1), 1);
  EXPECT_EQ(RestoreWorkFile(chunk, work, -1), 1);
  EXPECT_EQ(RestoreWorkFile(chunk, work, 0), 1);
}

// Whatever lies under the work file's name (a link to another file, a
// dangling link, a file left behind) stays as it is: the run takes the next
// free name, and only its own file is deleted.
TEST(WorkFile, NeverThroughAnExistingNameOrLink) {
  testing::TempFolder folder;
  const ProgramPaths paths = PathsIn(folder.path());
  ASSERT_TRUE(testing::WriteWholeFile(folder.File("victim"), std::string("keep me")));
  std::filesystem::create_symlink(folder.File("victim"), OwnWorkFile(folder.path(), 0));
  std::filesystem::create_symlink(folder.File("nowhere"), OwnWorkFile(folder.path(), 1));
  ASSERT_TRUE(testing::WriteWholeFile(OwnWorkFile(folder.path(), 2), std::string("left behind")));
  ChunkBuffer chunk;
  std::memset(chunk.data(), 0x5A, 4 * kSectorBytes);
  {
    WorkFile work;
    ASSERT_EQ(StashWorkFile(chunk, work, paths, int32_t(4 * kSectorBytes)), 0);
    EXPECT_EQ(work.path, OwnWorkFile(folder.path(), 3));
    EXPECT_EQ(RestoreWorkFile(chunk, work, int32_t(4 * kSectorBytes)), 0);
    // A second title change, and a run that ends before its restore.
    ASSERT_EQ(StashWorkFile(chunk, work, paths, int32_t(kSectorBytes)), 0);
    EXPECT_EQ(work.path, OwnWorkFile(folder.path(), 3));
  }
  EXPECT_FALSE(std::filesystem::exists(OwnWorkFile(folder.path(), 3)));
  EXPECT_EQ(testing::ReadWholeFile(folder.File("victim")), "keep me");
  EXPECT_EQ(testing::ReadWholeFile(OwnWorkFile(folder.path(), 2)), "left behind");
  EXPECT_TRUE(std::filesystem::is_symlink(OwnWorkFile(folder.path(), 0)));
  EXPECT_TRUE(std::filesystem::is_symlink(OwnWorkFile(folder.path(), 1)));
  EXPECT_FALSE(std::filesystem::exists(folder.File("nowhere")));
}

using testing::SmallFileSystem;

TEST_F(SmallFileSystem, StashOnAFullDiskFails) {
  const ProgramPaths paths = PathsIn(mountPoint_);
  ChunkBuffer chunk;
  {
    WorkFile work;
    // 1 MiB does not fit into 256 KiB; the partial file stays until the run ends.
    EXPECT_EQ(StashWorkFile(chunk, work, paths, int32_t(kMiB)), 1);
    EXPECT_TRUE(platform::PathExists(OwnWorkFile(mountPoint_).c_str()));
  }
  EXPECT_FALSE(platform::PathExists(OwnWorkFile(mountPoint_).c_str()));
  ASSERT_NO_FATAL_FAILURE(FillUp());
  WorkFile work;
  EXPECT_EQ(StashWorkFile(chunk, work, paths, int32_t(kSectorBytes)), 1);
}

}  // namespace
}  // namespace kestrel
