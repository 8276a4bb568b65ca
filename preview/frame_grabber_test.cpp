// The frame grabber on real recordings made by make-dvdvr (ffmpeg's MPEG-2
// in DVD-VR packs): the picture of a located VOBU against ffmpeg's decode of
// the same VOBU, taken through the bitmap's subsampling and colour formula;
// the time text against the pack clock; and the results and messages of
// inputs made to fail. Hand-built sectors check the pack filter byte by byte.
#include "preview/frame_grabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preview/preview_test_recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

// The records a grab works on, as the trim dialog has them.
struct GrabRig {
  ScriptedUserInterface ui;
  InputFileSet set;
  VobuLocatorState locator;
  std::unique_ptr<PreviewDecoderState> preview = std::make_unique<PreviewDecoderState>();
  FrameGrabberState grabber;
  PreviewBitmap bitmap;

  explicit GrabRig(const std::string& input, bool followingFiles = false) {
    ConversionSettings settings;
    settings.readFollowingFiles = followingFiles ? 1 : 0;
    OpenInputFileSet(set, input.c_str(), settings);
    bitmap.pixels.fill(0x5A);
    preview->frames.bitmapTarget = &bitmap;
  }
  // Locates the VOBU at or after `sector` and grabs it; the grab's result.
  int LocateAndGrab(int32_t sector) {
    FilePosition continuation;
    if (LocateVobuAtOrAfter(set, locator, sector, LocateStart, continuation) != 0) return -1;
    return GrabFrame(ui, set, locator, *preview, grabber, continuation);
  }
};

// ------------------------------------------------------ pictures and times

struct PictureCase {
  const char* purpose;
  const char* scan;
  const char* mux;
  int vobu;  // which VOBU of the recording
};

const PictureCase kPictureCases[] = {
    {"first VOBU, progressive", "progressive", "dvd", 0},
    {"a later VOBU, progressive", "progressive", "dvd", 5},
    {"a later VOBU, interlaced (chroma by field)", "interlaced", "dvd", 3},
    {"stream without navigation packs: the system header is followed by other packets", "progressive", "vob", 0},
};

class GrabPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(GrabPictureTest, MatchesFfmpegAndShowsThePackClock) {
  const PictureCase& c = GetParam();
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(6.0);
  recipe.scan = c.scan;
  recipe.mux = c.mux;
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  const std::string vro = ReadWholeFile(made->vro);
  const std::vector<size_t> starts = VobuStarts(vro);
  ASSERT_GT(starts.size(), static_cast<size_t>(c.vobu) + 1);

  Yuv420Frame reference;
  ASSERT_TRUE(DecodeFirstPicture(folder, vro, starts, c.vobu, reference));
  ASSERT_EQ(reference.width, 720);
  ASSERT_EQ(reference.height, 480);

  GrabRig rig(made->vro);
  const PreviewBitmap before = rig.bitmap;
  // A sector inside the VOBU before: the locator moves on to the VOBU start.
  const int32_t target = static_cast<int32_t>(starts[c.vobu]);
  EXPECT_EQ(rig.LocateAndGrab(c.vobu > 0 ? target - 1 : target), kGrabFinished);
  EXPECT_EQ(rig.locator.startPosition, target);
  EXPECT_TRUE(rig.ui.messages.empty());
  const bool progressive = std::string(c.scan) == "progressive";
  const double psnr = Psnr(rig.bitmap, ExpectedBitmap(reference, progressive, before));
  EXPECT_GE(psnr, 40.0) << c.purpose;

  const uint8_t* pack = reinterpret_cast<const uint8_t*>(vro.data()) + starts[c.vobu] * kSectorBytes;
  EXPECT_EQ(rig.grabber.timeText, ExpectedTimeText(pack)) << c.purpose;
}

INSTANTIATE_TEST_SUITE_P(Recordings, GrabPictureTest, ::testing::ValuesIn(kPictureCases));

TEST(GrabFrame, PreloadOrFileReadsAndFollowingFileGiveTheSamePicture) {
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(6.0);
  recipe.keepVro = true;
  auto whole = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(whole);
  const std::string vro = ReadWholeFile(whole->vro);
  const std::vector<size_t> starts = VobuStarts(vro);
  ASSERT_GE(starts.size(), 6u);
  const int vobu = 4;

  // The recording again in two pieces, the second beginning a few sectors
  // into the VOBU, so that its picture lies in both files.
  TempFolder split;
  recipe.splitAt = {static_cast<int64_t>(starts[vobu] + 3)};
  recipe.keepVro = false;
  auto pieces = testing::MakeRecording(recipe, split.path());
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->pieces.size(), 2u);

  GrabRig located(whole->vro);
  ASSERT_EQ(located.LocateAndGrab(static_cast<int32_t>(starts[vobu])), 0);
  ASSERT_GT(located.locator.preloadCount, static_cast<int32_t>(kGrabPassBytes));

  struct Variant {
    const char* purpose;
    std::string input;
    FilePosition position;
  };
  const Variant variants[] = {
      {"no preload: everything read from the file", whole->vro, {0, static_cast<int32_t>(starts[vobu])}},
      {"no preload, most of the VOBU in the following file", pieces->pieces[0].path,
       {0, static_cast<int32_t>(starts[vobu])}},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.purpose);
    GrabRig rig(v.input, true);
    rig.locator.preloadCount = 0;
    EXPECT_EQ(GrabFrame(rig.ui, rig.set, rig.locator, *rig.preview, rig.grabber, v.position), 0);
    EXPECT_TRUE(rig.ui.messages.empty());
    EXPECT_EQ(rig.bitmap.pixels, located.bitmap.pixels);
    EXPECT_EQ(rig.grabber.timeText, located.grabber.timeText);
  }
  // Located in the split recording: the preload runs on into the second
  // piece, and with the boundary just before the VOBU start the VOBU is
  // found in the part of the window taken from that piece, where the grab
  // then reads on.
  TempFolder splitBefore;
  recipe.splitAt = {static_cast<int64_t>(starts[vobu] - 3)};
  auto piecesBefore = testing::MakeRecording(recipe, splitBefore.path());
  ASSERT_TRUE(piecesBefore);
  for (const std::string& first : {pieces->pieces[0].path, piecesBefore->pieces[0].path}) {
    for (const size_t from : {starts[vobu], starts[vobu - 1] + 1}) {
      SCOPED_TRACE(first + " located from sector " + std::to_string(from));
      GrabRig rig(first, true);
      ASSERT_EQ(rig.set.fileCount, 2);
      EXPECT_EQ(rig.LocateAndGrab(static_cast<int32_t>(from)), kGrabFinished);
      EXPECT_EQ(rig.locator.startPosition, static_cast<int32_t>(starts[vobu]));
      EXPECT_TRUE(rig.ui.messages.empty());
      EXPECT_EQ(rig.bitmap.pixels, located.bitmap.pixels);
      EXPECT_EQ(rig.grabber.timeText, located.grabber.timeText);
    }
  }
  {
    SCOPED_TRACE("without reading on into the following file the picture stays incomplete");
    GrabRig rig(pieces->pieces[0].path, false);
    rig.locator.preloadCount = 0;
    const PreviewBitmap before = rig.bitmap;
    const int result = GrabFrame(rig.ui, rig.set, rig.locator, *rig.preview, rig.grabber,
                                 {0, static_cast<int32_t>(starts[vobu])});
    EXPECT_TRUE(result == kGrabFinished || result == kGrabDecoderError) << result;
    EXPECT_EQ(rig.bitmap.pixels, before.pixels);
  }
}

// ------------------------------------------------------ inputs made to fail

// A copy of `vro` in which every sector for which `change` returns true has
// been changed by it.
std::string Rewritten(std::string vro, const std::function<bool(uint8_t*)>& change) {
  for (size_t at = 0; at + kSectorBytes <= vro.size(); at += kSectorBytes) {
    change(reinterpret_cast<uint8_t*>(vro.data()) + at);
  }
  return vro;
}

TEST(GrabFrame, FailuresGiveTheirResultsAndMessages) {
  TempFolder folder;
  auto made = testing::MakeRecording(Recording720(3.0), folder.path());
  ASSERT_TRUE(made);
  const std::string vro = ReadWholeFile(made->vro);
  const std::vector<size_t> starts = VobuStarts(vro);
  ASSERT_GE(starts.size(), 3u);

  // The video packs turned into padding packs: a recording without video.
  const std::string noVideo = Rewritten(vro, [](uint8_t* s) {
    if (s[14] == 0 && s[15] == 0 && s[16] == 1 && s[17] == 0xE0) s[17] = 0xBE;
    return true;
  });
  // The first VOBU cut off in the middle of its I picture.
  const std::string truncated = vro.substr(0, (starts[0] + 4) * kSectorBytes);
  // f_code[0][0] of the first picture coding extension set to 0.
  std::string zeroFCode = vro;
  {
    const size_t picture = zeroFCode.find(std::string("\0\0\1\0", 4));
    const size_t extension = zeroFCode.find(std::string("\0\0\1\xB5", 4), picture);
    ASSERT_NE(extension, std::string::npos);
    ASSERT_EQ(zeroFCode[extension + 4] & 0xF0, 0x80);  // picture coding extension
    zeroFCode[extension + 4] = static_cast<char>(0x80);
  }

  struct Case {
    const char* purpose;
    std::string stream;
    std::vector<int> results;  // any of these
    std::string message;       // "" none; result 4 always brings the decoder-error message
    bool bitmapKept;
    bool timeKept;
  };
  const Case cases[] = {
      {"no video packets: read to the end, nothing shown", noVideo, {0}, "", true, false},
      {"a VOBU cut short in its first picture: never completed", truncated, {0, 4}, "", true, false},
      {"an error code from the decoder: reported after the picture", zeroFCode, {4},
       "デコードエラー（1）が発生しました（プレビュー）.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    TempFolder input;
    ASSERT_TRUE(WriteWholeFile(input.File("VR_MOVIE.VRO"), c.stream));
    GrabRig rig(input.File("VR_MOVIE.VRO"));
    rig.grabber.timeText = "kept";
    const PreviewBitmap before = rig.bitmap;
    const int result = rig.LocateAndGrab(0);
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), result), c.results.end()) << result;
    if (result == kGrabDecoderError && c.message.empty()) {
      // Slice data that ends in the middle may or may not leave an error code.
      ASSERT_EQ(rig.ui.messages.size(), 1u);
      EXPECT_EQ(rig.ui.messages[0].text, PreviewDecoderErrorMessage(rig.preview->decoder.errorCode));
      EXPECT_NE(rig.preview->decoder.errorCode, 0);
    } else if (c.message.empty()) {
      EXPECT_TRUE(rig.ui.messages.empty());
    } else {
      ASSERT_EQ(rig.ui.messages.size(), 1u);
      EXPECT_EQ(rig.ui.messages[0].caption, "エラー");
      EXPECT_EQ(rig.ui.messages[0].icon, platform::MessageIcon::Exclamation);
      EXPECT_EQ(rig.ui.messages[0].text, c.message);
    }
    EXPECT_EQ(rig.bitmap.pixels == before.pixels, c.bitmapKept);
    EXPECT_EQ(rig.grabber.timeText == "kept", c.timeKept);
    EXPECT_EQ(rig.grabber.timeText, c.timeKept ? "kept" : "00:00:00.000");
  }
}

TEST(GrabFrame, SequenceOf240LinesIsRefusedWithoutMessage) {
  TempFolder folder;
  testing::RecordingRecipe recipe = Recording720(3.0);
  recipe.size = "352x240";
  auto made = testing::MakeRecording(recipe, folder.path());
  ASSERT_TRUE(made);
  GrabRig rig(made->vro);
  const PreviewBitmap before = rig.bitmap;
  EXPECT_EQ(rig.LocateAndGrab(0), kGrabDecodeFailed);
  EXPECT_TRUE(rig.ui.messages.empty());
  EXPECT_EQ(rig.preview->decoder.errorCode, kErrorPictureTooSmall);
  EXPECT_EQ(rig.bitmap.pixels, before.pixels);
}

TEST(GrabFrame, OpenAndSeekFailures) {
  TempFolder folder;
  auto made = testing::MakeRecording(Recording720(1.0), folder.path());
  ASSERT_TRUE(made);
  GrabRig rig(made->vro);
  FilePosition continuation;
  ASSERT_EQ(LocateVobuAtOrAfter(rig.set, rig.locator, 0, LocateStart, continuation), 0);

  EXPECT_EQ(GrabFrame(rig.ui, rig.set, rig.locator, *rig.preview, rig.grabber, {0, -1}), kGrabSeekFailed);
  ASSERT_TRUE(platform::DeleteFilePath(made->vro.c_str()));
  EXPECT_EQ(GrabFrame(rig.ui, rig.set, rig.locator, *rig.preview, rig.grabber, continuation), kGrabOpenFailed);
  EXPECT_EQ(rig.ui.Texts(), (std::vector<std::string>{"シークエラーが発生しました（プレビュー）.",
                                                       made->vro + "が開けません（プレビュー）."}));
  for (const auto& m : rig.ui.messages) EXPECT_EQ(m.caption, "エラー");
}

// ------------------------------------------------------ pack filter and time text

// A pack sector with the given SCR base (33 bits) and 0xEE filler, in the
// layout of ISO/IEC 13818-1 2.5.3.3 written out bit by bit.
std::vector<uint8_t> PackSector(uint64_t scr) {
  std::vector<uint8_t> s(kSectorBytes, 0xEE);
  s[0] = 0x00, s[1] = 0x00, s[2] = 0x01, s[3] = 0xBA;
  s[4] = static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03));
  s[5] = static_cast<uint8_t>(scr >> 20);
  s[6] = static_cast<uint8_t>(0x04 | ((scr >> 12) & 0xF8) | ((scr >> 13) & 0x03));
  s[7] = static_cast<uint8_t>(scr >> 5);
  s[8] = static_cast<uint8_t>(0x04 | ((scr << 3) & 0xF8));
  s[9] = 0x01;
  s[10] = 0x01, s[11] = 0x89, s[12] = 0xC3, s[13] = 0xF8;  // mux rate, no stuffing
  return s;
}

// A video PES packet at `at` with PES_packet_length `length`, header data
// length `hdl` and payload bytes counting up from 1.
void PutVideoPacket(std::vector<uint8_t>& s, size_t at, size_t length, uint8_t hdl) {
  s[at] = 0, s[at + 1] = 0, s[at + 2] = 1, s[at + 3] = 0xE0;
  s[at + 4] = static_cast<uint8_t>(length >> 8), s[at + 5] = static_cast<uint8_t>(length);
  s[at + 6] = 0x81, s[at + 7] = 0x00, s[at + 8] = hdl;
  for (size_t i = at + 9; i < std::min(at + 6 + length, s.size()); ++i) {
    s[i] = static_cast<uint8_t>(i - at - 8 - hdl);
  }
}

void PutSystemHeader(std::vector<uint8_t>& s, size_t length) {
  s[14] = 0, s[15] = 0, s[16] = 1, s[17] = 0xBB;
  s[18] = static_cast<uint8_t>(length >> 8), s[19] = static_cast<uint8_t>(length);
}

TEST(FormatPreviewTime, HoursMinutesSecondsMilliseconds) {
  struct Case {
    uint64_t scr;
    const char* text;
  };
  const Case cases[] = {
      {0, "00:00:00.000"},
      {90000ull * 3661 + 90 * 5 + 89, "01:01:01.005"},
      {(1ull << 32) + 90000, "00:00:01.000"},  // the 33rd bit is not used
      {(1ull << 32) - 1, "13:15:21.858"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> sector = PackSector(c.scr);
    PutSystemHeader(sector, 12);
    FrameGrabberState grabber;
    bool taken = false;
    FilterVideoPacks(sector.data(), 1, grabber, taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(grabber.timeText, c.text);
  }
}

TEST(FilterVideoPacks, KeepsRebuildsAndDropsSectors) {
  std::vector<uint8_t> buffer;
  auto add = [&buffer](const std::vector<uint8_t>& s) { buffer.insert(buffer.end(), s.begin(), s.end()); };

  std::vector<uint8_t> first = PackSector(90000);  // system header, then video
  PutSystemHeader(first, 18);
  PutVideoPacket(first, 38, 100, 5);
  add(first);
  std::vector<uint8_t> navigation = PackSector(180000);  // system header, then a private stream 2 packet
  PutSystemHeader(navigation, 18);
  navigation[38] = 0, navigation[39] = 0, navigation[40] = 1, navigation[41] = 0xBF;
  add(navigation);
  std::vector<uint8_t> video = PackSector(1);
  PutVideoPacket(video, 14, 2028, 0);
  add(video);
  std::vector<uint8_t> audio = PackSector(2);
  PutVideoPacket(audio, 14, 2028, 0);
  audio[17] = 0xC0;
  add(audio);
  add(std::vector<uint8_t>(kSectorBytes, 0xFF));  // no pack at all
  std::vector<uint8_t> tooLong = PackSector(3);  // a video packet that would leave the sector
  PutSystemHeader(tooLong, 18);
  PutVideoPacket(tooLong, 38, 2028, 0);
  add(tooLong);
  std::vector<uint8_t> headerPastEnd = PackSector(4);  // system header length runs off the sector
  PutSystemHeader(headerPastEnd, 0xFFFF);
  add(headerPastEnd);

  FrameGrabberState grabber;
  bool taken = false;
  ASSERT_EQ(FilterVideoPacks(buffer.data(), buffer.size() / kSectorBytes, grabber, taken), 2u);
  EXPECT_EQ(grabber.timeText, "00:00:01.000");  // from the first pack with a system header

  // The first sector rebuilt: pack header, the video packet, then 0xFF.
  std::vector<uint8_t> rebuilt(kSectorBytes, 0xFF);
  std::copy(first.begin(), first.begin() + 14, rebuilt.begin());
  std::copy(first.begin() + 38, first.begin() + 38 + 106, rebuilt.begin() + 14);
  EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), buffer.begin()));
  EXPECT_TRUE(std::equal(video.begin(), video.end(), buffer.begin() + kSectorBytes));

  // Their payloads, in order: 100 - 3 - 5 bytes, then 2028 - 3 bytes.
  auto preview = std::make_unique<PreviewDecoderState>();
  BeginDecoding(*preview);
  AppendVideoPayloads(preview->decoder, buffer.data(), 2);
  ASSERT_EQ(preview->decoder.writePosition, 92u + 2025u);
  EXPECT_EQ(0, std::memcmp(preview->decoder.buffer.data(), rebuilt.data() + 14 + 9 + 5, 92));
  EXPECT_EQ(0, std::memcmp(preview->decoder.buffer.data() + 92, video.data() + 23, 2025));
}

TEST(AppendVideoPayloads, LengthsThatDoNotFitStayInsideTheSector) {
  struct Case {
    const char* purpose;
    size_t length;
    uint8_t hdl;
    size_t payload;  // bytes appended
  };
  const Case cases[] = {
      {"fits exactly", 2028, 0, 2025},
      {"PES_packet_length beyond the sector: cut at its end", 0xFFFF, 10, 2048 - 33},
      {"header data longer than the packet: nothing", 10, 20, 0},
      {"header data exactly filling the packet: nothing", 23, 20, 0},
      {"header data length 255 within a long packet", 2028, 255, 2028 - 3 - 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    std::vector<uint8_t> sector = PackSector(0);
    PutVideoPacket(sector, 14, c.length, c.hdl);
    auto preview = std::make_unique<PreviewDecoderState>();
    BeginDecoding(*preview);
    AppendVideoPayloads(preview->decoder, sector.data(), 1);
    EXPECT_EQ(preview->decoder.writePosition, c.payload);
  }
}

}  // namespace
}  // namespace kestrel
