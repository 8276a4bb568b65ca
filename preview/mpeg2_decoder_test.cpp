// The preview decoder against ffmpeg: streams encoded by ffmpeg with the
// features DVD recorders use, decoded by ffmpeg to raw YUV, taken through
// the same subsampling and colour formula as the preview bitmap, and
// compared with our bitmap. Damaged streams are made with a small bit
// writer.
#include "preview/mpeg2_decoder.h"

#include "preview/preview_test_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

// ---------------------------------------------------------------- helpers

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Encodes `frames` frames of testsrc2 and decodes them again with ffmpeg.
bool EncodeAndReference(const TempFolder& folder, int width, int height, const std::string& options,
                        int frames, std::string& stream, std::vector<Yuv420Frame>& reference) {
  const std::string m2v = folder.File("clip.m2v");
  const std::string yuv = folder.File("clip.yuv");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30000/1001 -frames:v " +
          std::to_string(frames) + " -c:v mpeg2video -g 12 -bf 0 -qscale:v 3 " + options + " -f mpeg2video " +
          m2v) != 0) {
    return false;
  }
  if (Run("ffmpeg -nostdin -v error -y -i " + m2v + " -f rawvideo -pix_fmt yuv420p " + yuv) != 0) return false;
  stream = ReadWholeFile(m2v);
  const std::string raw = ReadWholeFile(yuv);
  const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
  reference.clear();
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
    reference.push_back(Yuv420Frame{width, height, raw.substr(at, frameBytes)});
  }
  return !stream.empty() && !reference.empty();
}

// Not inlined: GCC takes the stored address of the caller's bitmap for a
// dangling pointer once the state's allocation is inlined beside it.
[[gnu::noinline]] std::unique_ptr<PreviewDecoderState> MakeState(PreviewBitmap& bitmap) {
  auto state = std::make_unique<PreviewDecoderState>();
  state->frames.bitmapTarget = &bitmap;
  return state;
}

// Starts a grab on `stream` (all of it buffered, input exhausted).
void Load(PreviewDecoderState& state, const std::string& stream) {
  BeginDecoding(state);
  ASSERT_EQ(AppendElementaryStream(state.decoder, reinterpret_cast<const uint8_t*>(stream.data()), stream.size()),
            stream.size());
  state.decoder.state = kDecoderInputExhausted;
}

// Steps the decoder as the frame grabber does; returns the first non-zero
// DecodeStep result, else 0.
int RunDecoder(PreviewDecoderState& state) {
  Mpeg2PictureDecoder& d = state.decoder;
  for (int guard = 0; guard < 1000; ++guard) {
    if (d.errorCode != 0) return 0;
    if (d.writePosition - d.readPosition < 4 && d.state == kDecoderInputExhausted) return 0;
    if (const int r = DecodeStep(state); r != 0) return r;
    if (d.state == kDecoderPictureComplete) return 0;
  }
  ADD_FAILURE() << "decoder made no progress";
  return -1;
}

// Decodes the next picture of a grab already under way, as if it were the
// first: the picture counter restarts, the reference indices do not.
int RunNextPicture(PreviewDecoderState& state) {
  state.decoder.pictureCounter = 0;
  state.decoder.state = kDecoderInputExhausted;
  return RunDecoder(state);
}

// ------------------------------------------------------ real streams

struct StreamCase {
  const char* purpose;
  int width;
  int height;
  const char* options;
  std::function<void(const Mpeg2PictureDecoder&)> checkStream;  // the feature is really in the stream
};

const StreamCase kStreamCases[] = {
    {"720x480 progressive, default matrices", 720, 480, "",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.pictureCoding.progressiveFrame, 1); }},
    {"720x480 interlaced content with field DCT and field motion", 720, 480,
     "-vf tinterlace=interleave_top -flags +ildct+ilme -top 1",
     [](const Mpeg2PictureDecoder& d) {
       EXPECT_EQ(d.pictureCoding.progressiveFrame, 0);
       EXPECT_EQ(d.pictureCoding.framePredFrameDct, 0);
     }},
    {"352x480 half-width picture", 352, 480, "",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.sequence.horizontalSizeValue, 352); }},
    {"non-default intra and inter matrices", 720, 480,
     "-intra_matrix 8,10,12,14,16,18,20,22,10,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,"
     "14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,"
     "22,24,26,28,30,32,34,36 "
     "-inter_matrix 16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,"
     "19,20,21,22,23,24,25,26,20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,"
     "23,24,25,26,27,28,29,30",
     [](const Mpeg2PictureDecoder& d) {
       EXPECT_EQ(d.matrices.intra[1], 10);
       EXPECT_EQ(d.matrices.nonIntra[63], 30);
     }},
    {"alternate scan with a non-default intra matrix", 720, 480,
     "-alternate_scan 1 -intra_matrix 8,9,10,11,12,13,14,15,9,10,11,12,13,14,15,16,10,11,12,13,14,15,16,17,"
     "11,12,13,14,15,16,17,18,12,13,14,15,16,17,18,19,13,14,15,16,17,18,19,20,14,15,16,17,18,19,20,21,"
     "15,16,17,18,19,20,21,22",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.pictureCoding.alternateScan, 1); }},
    {"intra VLC table B-15", 720, 480, "-intra_vlc 1",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.pictureCoding.intraVlcFormat, 1); }},
    {"non-linear quantiser scale", 720, 480, "-non_linear_quant 1 -qmax 28",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.pictureCoding.qScaleType, 1); }},
    {"720x576 picture (its whole height shown)", 720, 576, "",
     [](const Mpeg2PictureDecoder& d) { EXPECT_EQ(d.sequence.verticalSizeValue, 576); }},
};

class RealStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RealStreamTest, IAndPPicturesMatchFfmpeg) {
  const StreamCase& c = GetParam();
  TempFolder folder;
  std::string stream;
  std::vector<Yuv420Frame> reference;
  ASSERT_TRUE(EncodeAndReference(folder, c.width, c.height, c.options, 3, stream, reference)) << c.purpose;
  ASSERT_GE(reference.size(), 2u);

  PreviewBitmap bitmap;
  bitmap.pixels.fill(0xA5);
  auto state = MakeState(bitmap);
  Load(*state, stream);

  // I picture: converted when the P picture's start code is met.
  ASSERT_EQ(RunDecoder(*state), 0);
  EXPECT_EQ(state->decoder.errorCode, 0);
  ASSERT_EQ(state->decoder.state, kDecoderPictureComplete);
  EXPECT_EQ(state->decoder.picture.pictureCodingType, kPictureTypeI);
  EXPECT_EQ(state->frames.targetIndex, 0) << "an I picture after a reset goes into frame 0";
  c.checkStream(state->decoder);
  PreviewBitmap before;
  before.pixels.fill(0xA5);
  const bool progressive = state->decoder.pictureCoding.progressiveFrame != 0;
  const PreviewBitmap expectedI = ExpectedBitmap(reference[0], progressive, before);
  const double psnrI = Psnr(bitmap, expectedI);
  EXPECT_GE(psnrI, 40.0) << c.purpose;
  if (c.width <= 352) {
    // The right-hand columns beyond the picture keep their old content.
    for (int row = 0; row < PreviewBitmap::kHeight; ++row) {
      for (int b = 352 * 3; b < PreviewBitmap::kRowBytes; ++b) {
        ASSERT_EQ(bitmap.pixels[row * PreviewBitmap::kRowBytes + b], 0xA5);
      }
    }
  }

  // P picture, predicted from the I picture in frame 0.
  const PreviewBitmap afterI = bitmap;
  ASSERT_EQ(RunNextPicture(*state), 0);
  EXPECT_EQ(state->decoder.errorCode, 0);
  ASSERT_EQ(state->decoder.state, kDecoderPictureComplete);
  EXPECT_EQ(state->decoder.picture.pictureCodingType, kPictureTypeP);
  const PreviewBitmap expectedP = ExpectedBitmap(reference[1], progressive, afterI);
  const double psnrP = Psnr(bitmap, expectedP);
  EXPECT_GE(psnrP, 30.0) << c.purpose;
  std::printf("%s: I %.1f dB, P %.1f dB\n", c.purpose, psnrI, psnrP);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RealStreamTest, ::testing::ValuesIn(kStreamCases));

TEST(Mpeg2DecoderTest, LastPictureOfTheDataIsNotConverted) {
  TempFolder folder;
  std::string stream;
  std::vector<Yuv420Frame> reference;
  ASSERT_TRUE(EncodeAndReference(folder, 720, 480, "", 1, stream, reference));
  PreviewBitmap bitmap;
  bitmap.pixels.fill(0x5A);
  auto state = MakeState(bitmap);
  Load(*state, stream);
  EXPECT_EQ(RunDecoder(*state), 0);
  EXPECT_EQ(state->decoder.errorCode, 0);
  EXPECT_NE(state->decoder.state, kDecoderPictureComplete);
  EXPECT_EQ(state->decoder.pictureCounter, 1);
  EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](uint8_t b) { return b == 0x5A; }));
}

// A grab fed in passes as the frame grabber feeds it: the decoder waits
// until 655,360 bytes are buffered or the input is exhausted, compacting the
// unread bytes to the front of its buffer.
TEST(Mpeg2DecoderTest, WaitsForLookAheadThenDecodesFromCompactedBuffer) {
  TempFolder folder;
  std::string stream;
  std::vector<Yuv420Frame> reference;
  ASSERT_TRUE(EncodeAndReference(folder, 720, 480, "", 3, stream, reference));
  // Leading junk without start codes pushes the stream across passes.
  const std::string input = std::string(900000, '\xFF') + stream;
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  BeginDecoding(*state);
  Mpeg2PictureDecoder& d = state->decoder;
  size_t fed = 0;
  int passes = 0;
  while (d.state != kDecoderPictureComplete && passes < 20) {
    ASSERT_EQ(DecodeStep(*state), 0);
    if (d.state == kDecoderPictureComplete) break;
    const size_t room = kDecodeLookAhead > d.writePosition ? kDecodeLookAhead - d.writePosition : 0;
    const size_t n = std::min(room, input.size() - fed);
    AppendElementaryStream(d, reinterpret_cast<const uint8_t*>(input.data()) + fed, n);
    fed += n;
    if (fed == input.size()) d.state = kDecoderInputExhausted;
    ++passes;
  }
  ASSERT_EQ(d.state, kDecoderPictureComplete);
  EXPECT_EQ(d.errorCode, 0);
  PreviewBitmap zero;
  EXPECT_GE(Psnr(bitmap, ExpectedBitmap(reference[0], true, zero)), 40.0);
}

// Data that ends anywhere inside the picture decodes without reading
// outside the buffer (the sanitizer build checks the reads), and stale bytes
// beyond the write position are never taken for data.
TEST(Mpeg2DecoderTest, TruncatedStreamsStayInsideTheBuffer) {
  TempFolder folder;
  std::string stream;
  std::vector<Yuv420Frame> reference;
  ASSERT_TRUE(EncodeAndReference(folder, 720, 480, "-flags +ildct+ilme", 3, stream, reference));
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  for (size_t cut : {size_t{20}, size_t{200}, stream.size() / 7, stream.size() / 3, stream.size() / 2,
                     stream.size() - 5}) {
    Load(*state, stream.substr(0, cut));
    // Stale non-zero bytes after the data.
    std::fill(state->decoder.buffer.begin() + static_cast<ptrdiff_t>(cut),
              state->decoder.buffer.begin() + static_cast<ptrdiff_t>(kElementaryStreamBytes), 0xFF);
    state->decoder.zeroFrom = kElementaryStreamBytes;  // written as data would be
    EXPECT_GE(RunDecoder(*state), 0) << cut;
  }
}

// A grab reads zeros after its data wherever an earlier, longer grab left
// bytes within the look-ahead, however often grabs follow one another.
TEST(Mpeg2DecoderTest, NewGrabReadsZerosAfterItsData) {
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  for (const size_t earlier : {kDecodeLookAhead + 1000, size_t{5000}, kDecodeLookAhead - 1, kElementaryStreamBytes}) {
    const std::vector<uint8_t> stale(earlier, 0xFF);
    BeginDecoding(*state);
    ASSERT_EQ(AppendElementaryStream(state->decoder, stale.data(), stale.size()), earlier);
    for (const size_t now : {size_t{0}, size_t{100}}) {
      BeginDecoding(*state);
      const std::vector<uint8_t> data(now, 0x5A);
      AppendElementaryStream(state->decoder, data.data(), data.size());
      const auto& b = state->decoder.buffer;
      ASSERT_EQ(std::count(b.begin() + static_cast<ptrdiff_t>(now), b.begin() + kDecodeLookAhead, 0),
                static_cast<ptrdiff_t>(kDecodeLookAhead - now))
          << "after " << earlier << " bytes, then " << now;
    }
  }
}

// ------------------------------------------------------ crafted streams

void PutSequenceHeader(BitWriter& w, int width, int height) {
  w.StartCode(0xB3);
  w.Put(width, 12);
  w.Put(height, 12);
  w.Put(2, 4);       // aspect_ratio_information 4:3
  w.Put(4, 4);       // frame_rate_code 29.97
  w.Put(20000, 18);  // bit_rate_value
  w.Put(1, 1);       // marker_bit
  w.Put(112, 10);    // vbv_buffer_size_value
  w.Put(0, 1);       // constrained_parameters_flag
  w.Put(0, 1);       // load_intra_quantiser_matrix
  w.Put(0, 1);       // load_non_intra_quantiser_matrix
  w.StartCode(0xB5);
  w.Put(1, 4);     // sequence extension
  w.Put(0x48, 8);  // Main profile, Main level
  w.Put(1, 1);     // progressive_sequence
  w.Put(1, 2);     // chroma_format 4:2:0
  w.Put(0, 2 + 2 + 12);
  w.Put(1, 1);     // marker_bit
  w.Put(0, 8 + 1 + 2 + 5);
}

void PutPicture(BitWriter& w, int type, const int fCode[4]) {
  w.StartCode(0x00);
  w.Put(0, 10);      // temporal_reference
  w.Put(type, 3);    // picture_coding_type
  w.Put(0xFFFF, 16); // vbv_delay
  if (type == 2 || type == 3) w.Put(0b0111, 4);
  if (type == 3) w.Put(0b0111, 4);
  w.Put(0, 1);       // extra_bit_picture
  w.StartCode(0xB5);
  w.Put(8, 4);       // picture coding extension
  for (int i = 0; i < 4; ++i) w.Put(fCode[i], 4);
  w.Put(0, 2);       // intra_dc_precision
  w.Put(3, 2);       // picture_structure: frame
  w.Put(0, 1);       // top_field_first
  w.Put(1, 1);       // frame_pred_frame_dct
  w.Put(0, 1);       // concealment_motion_vectors
  w.Put(0, 1);       // q_scale_type
  w.Put(0, 1);       // intra_vlc_format
  w.Put(0, 1);       // alternate_scan
  w.Put(0, 1);       // repeat_first_field
  w.Put(1, 1);       // chroma_420_type
  w.Put(1, 1);       // progressive_frame
  w.Put(0, 1);       // composite_display_flag
}

// A sequence, one picture of `type` and one slice whose first macroblock is
// `macroblockBits`, then a few bytes of zeros.
std::string CraftedStream(int type, const std::string& macroblockBits, const int fCode[4]) {
  BitWriter w;
  PutSequenceHeader(w, 720, 480);
  PutPicture(w, type, fCode);
  w.StartCode(0x01);
  w.Put(8, 5);  // quantiser_scale_code
  w.Put(0, 1);  // extra_bit_slice
  w.Bits(macroblockBits);
  w.Put(0, 32);
  w.Put(0, 32);
  return w.bytes();
}

// Address increment 1, macroblock_type intra, then four luminance and two
// chrominance blocks of DC size 0 and end_of_block.
constexpr const char* kDcOnlyIntraMacroblock = "1 1 100 10 100 10 100 10 100 10 00 10 00 10";

struct ErrorCase {
  const char* purpose;
  int pictureType;
  const char* macroblockBits;
  int expectedError;
};

constexpr int kUsualFCodes[4] = {1, 1, 15, 15};

// Intra macroblock prefix in an I picture: address increment 1, type intra,
// luminance DC size 0.
const ErrorCase kErrorCases[] = {
    {"invalid macroblock_address_increment", 1, "0000 0000 1", kErrorAddressIncrement},
    {"escape carrying a coefficient past position 63", 1, "1 1 100 000001 111111 000000000001",
     kErrorCoefficientPastEnd},
    {"run/level codes running past position 63", 1,
     "1 1 100 "
     "0000 0000 0001 1011 0"   // run 31, level 1: position 32
     "0000 0000 0001 1011 0",  // run 31, level 1: position 64
     kErrorCoefficientPastEnd},
    {"invalid DCT coefficient code", 1, "1 1 100 0000 0000 0000 0000", kErrorDctCoefficient},
    {"invalid motion_code", 2, "1 001 0000 0000 00", kErrorMotionCode},
    {"invalid coded_block_pattern", 2, "1 01 0000 0000 0", kErrorCodedBlockPattern},
    {"invalid macroblock_type", 2, "1 0000 00", kErrorMacroblockType},
};

TEST(Mpeg2DecoderTest, DamagedMacroblocksSetTheirErrorCodes) {
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  for (const ErrorCase& c : kErrorCases) {
    Load(*state, CraftedStream(c.pictureType, c.macroblockBits, kUsualFCodes));
    EXPECT_EQ(RunDecoder(*state), 0) << c.purpose;
    EXPECT_EQ(state->decoder.errorCode, c.expectedError) << c.purpose;
  }
}

TEST(Mpeg2DecoderTest, ZeroFCodeSetsItsErrorCodeAndDecodingGoesOn) {
  struct {
    int fCode[4];
    int expected;
  } const cases[] = {
      {{0, 1, 15, 15}, kErrorForwardHorizontalFCode},
      {{1, 0, 15, 15}, kErrorForwardVerticalFCode},
      {{1, 1, 0, 15}, kErrorBackwardHorizontalFCode},
      {{1, 1, 15, 0}, kErrorBackwardVerticalFCode},
      {{0, 0, 0, 0}, kErrorBackwardVerticalFCode},  // the last one found wins
  };
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  for (const auto& c : cases) {
    // A P macroblock with a forward vector (motion_code 0, 0), not coded.
    Load(*state, CraftedStream(2, "1 001 1 1", c.fCode));
    EXPECT_EQ(DecodeStep(*state), 0);
    EXPECT_EQ(state->decoder.errorCode, c.expected);
    EXPECT_EQ(state->decoder.macroblockAddress, 1) << "the slice was still decoded";
  }
}

TEST(Mpeg2DecoderTest, SequenceSizesOutsideTheStoreAreRefused) {
  struct {
    int width;
    int height;
    int result;
    int error;
  } const cases[] = {
      {352, 240, 1, kErrorPictureTooSmall},
      {720, 240, 1, kErrorPictureTooSmall},
      {720, 241, 0, 0},
      {720, 576, 0, 0},
      {720, 577, 1, kErrorPictureTooLarge},
      {721, 480, 1, kErrorPictureTooLarge},
      {1920, 1088, 1, kErrorPictureTooLarge},
  };
  PreviewBitmap bitmap;
  auto state = MakeState(bitmap);
  for (const auto& c : cases) {
    bitmap.pixels.fill(0x33);
    BitWriter w;
    PutSequenceHeader(w, c.width, c.height);
    PutPicture(w, 1, kUsualFCodes);
    w.StartCode(0x01);
    w.Bits("01000 0");  // quantiser_scale_code, extra_bit_slice
    w.Bits(kDcOnlyIntraMacroblock);
    PutPicture(w, 1, kUsualFCodes);
    w.Put(0, 32);
    w.Put(0, 32);
    Load(*state, w.bytes());
    EXPECT_EQ(RunDecoder(*state), c.result) << c.width << "x" << c.height;
    EXPECT_EQ(state->decoder.errorCode, c.error) << c.width << "x" << c.height;
    if (c.result != 0) {
      EXPECT_EQ(state->decoder.pictureCounter, 0);
      EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](uint8_t b) { return b == 0x33; }));
    } else {
      EXPECT_EQ(state->decoder.state, kDecoderPictureComplete);
    }
  }
}

}  // namespace
}  // namespace kestrel
