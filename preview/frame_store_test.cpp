// Reconstruction and colour conversion on random samples over the whole
// 16-bit range, against the plain formulas written out here: the plain
// loops and the byte shuffles of each width (where this processor has them)
// must each give exactly the same store samples and bitmap bytes, on the
// same inputs, for whatever a damaged stream leaves in the store.
#include "preview/frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "preview/preview_test_support.h"

namespace kestrel {
namespace {

// Every kind of loop that runs on this processor.
std::vector<SampleLoops> LoopsToTest() {
  std::vector<SampleLoops> loops;
  for (const SampleLoops l : {SampleLoops::kPlain, SampleLoops::kSsse3, SampleLoops::kAvx2}) {
    if (SampleLoopsAvailable(l)) loops.push_back(l);
  }
  return loops;
}

std::string NameOf(SampleLoops loops) {
  switch (loops) {
    case SampleLoops::kSsse3: return "128-bit byte shuffles";
    case SampleLoops::kAvx2: return "256-bit byte shuffles";
    default: return "plain loops";
  }
}

int16_t& Sample(FrameStore& store, int frame, int pictureLine, int x, int component) {
  const int storeRow = 16 * store.mbRows - 1 - pictureLine;
  return store.frames[frame][static_cast<size_t>(storeRow) * store.rowSamples + 3 * x + component];
}

void CheckMacroblockSamples(SampleLoops loops) {
  std::mt19937 random(4242);
  auto store = std::make_unique<FrameStore>();
  alignas(16) int16_t blocks[6][64];
  // A P picture, so that the target and the reference frame differ.
  StartPicture(*store, kPictureTypeP, 720, 480);
  for (auto& f : store->frames) {
    for (int16_t& v : f) v = static_cast<int16_t>(random());
  }
  for (int trial = 0; trial < 64; ++trial) {
    const bool intra = trial % 2 == 0;
    const int dctType = (trial / 2) % 2;
    const int progressive = (trial / 4) % 2;
    // Inverse transform outputs stay within -14294..14294; the store holds
    // anything.
    for (auto& b : blocks) {
      for (int16_t& v : b) v = static_cast<int16_t>(static_cast<int>(random() % 28589) - 14294);
    }
    const auto before = std::make_unique<FrameStore>(*store);
    DecodedMacroblock mb;
    mb.column = static_cast<int>(random() % 45);
    mb.row = static_cast<int>(random() % 30);
    mb.intra = intra;
    mb.pattern = true;
    mb.motionForward = false;  // the prediction is the reference as it stands
    mb.dctType = dctType;
    mb.progressiveFrame = progressive;
    for (int i = 0; i < 6; ++i) mb.blocks[i] = blocks[i];
    ReconstructMacroblock(*store, mb, loops);

    const int target = store->targetIndex;
    const int reference = store->forwardIndex;
    for (int y = 0; y < 16; ++y) {
      const int line = 16 * mb.row + y;
      const int lumaBlock = dctType == 0 ? (y / 8) * 2 : (y % 2) * 2;
      const int lumaRow = dctType == 0 ? y % 8 : y / 2;
      const int chromaRow = progressive ? y / 2 : 2 * (y / 4) + y % 2;
      for (int x = 0; x < 16; ++x) {
        const int px = 16 * mb.column + x;
        const int residual[3] = {blocks[lumaBlock + x / 8][8 * lumaRow + x % 8],
                                 blocks[4][8 * chromaRow + x / 2] - (intra ? 128 : 0),
                                 blocks[5][8 * chromaRow + x / 2] - (intra ? 128 : 0)};
        for (int s = 0; s < 3; ++s) {
          const int base = intra ? 0 : Sample(*before, reference, line, px, s);
          ASSERT_EQ(Sample(*store, target, line, px, s), static_cast<int16_t>(base + residual[s]))
              << "trial " << trial << " line " << y << " pixel " << x << " sample " << s;
        }
      }
    }
    // The pixels left and right of the macroblock did not move.
    const int line = 16 * mb.row + static_cast<int>(random() % 16);
    for (const int px : {16 * mb.column - 1, 16 * mb.column + 16}) {
      if (px < 0 || px >= 720) continue;
      for (int s = 0; s < 3; ++s) ASSERT_EQ(Sample(*store, target, line, px, s), Sample(*before, target, line, px, s));
    }
  }
}

TEST(FrameStoreTest, MacroblockSamplesFollowTheLayoutForEveryMode) {
  for (const SampleLoops loops : LoopsToTest()) {
    SCOPED_TRACE(NameOf(loops));
    CheckMacroblockSamples(loops);
  }
}

// Prediction from a reference of random samples over the whole 16-bit
// range, with frame and field vectors of every half-sample kind, near the
// picture's edges and inside: each vector loop rebuilds the same target
// samples as the plain loops.
TEST(FrameStoreTest, PredictionLoopsGiveThePlainLoopsSamples) {
  std::mt19937 random(77);
  auto start = std::make_unique<FrameStore>();
  StartPicture(*start, kPictureTypeP, 720, 480);
  for (auto& f : start->frames) {
    for (int16_t& v : f) v = static_cast<int16_t>(random());
  }
  for (const SampleLoops loops : LoopsToTest()) {
    if (loops == SampleLoops::kPlain) continue;
    SCOPED_TRACE(NameOf(loops));
    auto plain = std::make_unique<FrameStore>(*start);
    auto vector = std::make_unique<FrameStore>(*start);
    std::mt19937 trials(5);
    for (int trial = 0; trial < 4000; ++trial) {
      DecodedMacroblock mb;
      mb.column = static_cast<int>(trials() % 45);
      mb.row = static_cast<int>(trials() % 30);
      mb.motionForward = true;
      mb.mvFormat = trial % 2 == 0 ? kMvFormatFrame : kMvFormatField;
      for (int r = 0; r < 2; ++r) {
        for (int t = 0; t < 2; ++t) mb.vector[r][t] = static_cast<int>(trials() % 81) - 40;
        mb.fieldSelect[r] = static_cast<int>(trials() % 2);
      }
      ReconstructMacroblock(*plain, mb, SampleLoops::kPlain);
      ReconstructMacroblock(*vector, mb, loops);
    }
    const auto& expected = plain->frames[plain->targetIndex];
    const auto& actual = vector->frames[vector->targetIndex];
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
    ASSERT_TRUE(mismatch.first == expected.end()) << "sample " << (mismatch.first - expected.begin());
  }
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void CheckConversion(SampleLoops loops) {
  std::mt19937 random(99);
  const int sizes[][2] = {{720, 480}, {704, 480}, {352, 480}, {720, 576}, {718, 480}, {352, 288}, {352, 200}};
  for (const auto& size : sizes) {
    auto store = std::make_unique<FrameStore>();
    PreviewBitmap bitmap;
    bitmap.pixels.fill(0x3C);
    store->bitmapTarget = &bitmap;
    StartPicture(*store, kPictureTypeI, size[0], size[1]);
    // Mostly values near the normal range, some anywhere.
    for (int16_t& v : store->frames[store->targetIndex]) {
      v = static_cast<int16_t>(random() % 4 == 0 ? static_cast<int>(random())
                                                 : static_cast<int>(random() % 600) - 200);
    }
    ConvertPicture(*store, 2, kPictureTypeI, loops);

    const int w = std::min(size[0], 720);
    const int stepX = w <= 360 ? 1 : 2;
    const int16_t* frame = store->frames[store->targetIndex].data();
    for (int row = 0; row < PreviewBitmap::kHeight; ++row) {
      for (int column = 0; column < PreviewBitmap::kWidth; ++column) {
        const uint8_t* p = bitmap.pixels.data() + row * PreviewBitmap::kRowBytes + column * 3;
        const int d = ExpectedStoreRow(row, size[1]);
        const int x = column * stepX;
        if (d < 0 || x >= w) {
          ASSERT_EQ(p[0], 0x3C);
          ASSERT_EQ(p[1], 0x3C);
          ASSERT_EQ(p[2], 0x3C);
          continue;
        }
        const int16_t* s = frame + static_cast<size_t>(d) * store->rowSamples + 3 * x;
        const int y = s[0], u = s[1], v = s[2];
        ASSERT_EQ(p[0], Clamp(y + ((454 * u) >> 8))) << size[0] << " row " << row << " column " << column;
        ASSERT_EQ(p[1], Clamp(y + ((-88 * u - 182 * v) >> 8))) << size[0] << " row " << row << " column " << column;
        ASSERT_EQ(p[2], Clamp(y + ((359 * v) >> 8))) << size[0] << " row " << row << " column " << column;
      }
    }
  }
}

TEST(FrameStoreTest, ConversionMatchesTheFormulaOverTheWholeSampleRange) {
  for (const SampleLoops loops : LoopsToTest()) {
    SCOPED_TRACE(NameOf(loops));
    CheckConversion(loops);
  }
}

// The preview shows the picture from its bottom line to its top line
// (a 480-line picture from line 479 to line 1, every second line; a 576-line
// one, of 720 x 576 pictures, from line 575 to line 0); no bitmap row keeps
// old content unless the picture is less than 240 lines high.
TEST(FrameStoreTest, PreviewSpansThePictureHeight) {
  struct Case {
    int width, height;
    int topLineShown;    // picture line in the top bitmap row
    int rowsConverted;
  };
  const Case cases[] = {{720, 480, 1, 240}, {720, 576, 0, 240}, {352, 288, 0, 240}, {352, 240, 0, 240},
                        {352, 224, 0, 224}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto store = std::make_unique<FrameStore>();
    PreviewBitmap bitmap;
    bitmap.pixels.fill(0x3C);
    store->bitmapTarget = &bitmap;
    StartPicture(*store, kPictureTypeI, c.width, c.height);
    // Black, with the top line shown at 200 and the bottom line at 100.
    auto& frame = store->frames[store->targetIndex];
    std::fill(frame.begin(), frame.end(), int16_t{0});
    const int alignedHeight = (c.height + 15) / 16 * 16;
    auto fillLine = [&](int line, int16_t y) {
      int16_t* row = frame.data() + static_cast<size_t>(alignedHeight - 1 - line) * store->rowSamples;
      for (int x = 0; x < c.width; ++x) row[3 * x] = y;
    };
    fillLine(c.topLineShown, 200);
    fillLine(c.height - 1, 100);
    ConvertPicture(*store, 2, kPictureTypeI);
    auto pixel = [&](int row) { return bitmap.pixels[static_cast<size_t>(row) * PreviewBitmap::kRowBytes]; };
    EXPECT_EQ(pixel(0), 100);
    EXPECT_EQ(pixel(c.rowsConverted - 1), 200);
    for (int row = 1; row < c.rowsConverted - 1; ++row) ASSERT_EQ(pixel(row), 0) << row;
    for (int row = c.rowsConverted; row < PreviewBitmap::kHeight; ++row) ASSERT_EQ(pixel(row), 0x3C) << row;
  }
}

}  // namespace
}  // namespace kestrel
