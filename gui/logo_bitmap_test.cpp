// LOGO.BMP into the 320 x 200 canvas: the layouts the loader takes, and
// files that declare more than the canvas holds (cut, never written past).
#include "gui/logo_bitmap.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <vector>

#include "gui/logo_dialog.h"
#include "testing/temp_folder.h"

namespace kestrel::gui {
namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Bmp {
  int32_t width = 320;
  int32_t height = 200;
  uint32_t coloursUsed = 256;
  uint32_t compression = 0;
  size_t tableEntries = 256;  // entries actually written
  size_t gap = 0;             // bytes between table and pixels
  size_t pixelBytes = 320 * 200;
  char type[2] = {'B', 'M'};

  // Colour i is (i, 255 - i, i / 2); pixel k is k * 7 + 3 (mod 256).
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b(54);
    b[0] = static_cast<uint8_t>(type[0]);
    b[1] = static_cast<uint8_t>(type[1]);
    Put32(b, 10, static_cast<uint32_t>(54 + tableEntries * 4 + gap));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 8;
    Put32(b, 30, compression);
    Put32(b, 46, coloursUsed);
    for (size_t i = 0; i < tableEntries; ++i) {
      const uint8_t c = static_cast<uint8_t>(i);
      b.insert(b.end(), {static_cast<uint8_t>(c / 2), static_cast<uint8_t>(255 - c), c, 0});
    }
    b.insert(b.end(), gap, 0xEE);
    for (size_t k = 0; k < pixelBytes; ++k) b.push_back(static_cast<uint8_t>(k * 7 + 3));
    return b;
  }
};

uint8_t PixelOf(size_t k) { return static_cast<uint8_t>(k * 7 + 3); }

LogoCanvas Marked() {
  LogoCanvas canvas;
  canvas.pixels.fill(0x55);
  canvas.colours.fill(platform::Rgb{1, 2, 3});
  return canvas;
}

TEST(LogoBitmap, ReadsWhatTheHeaderDeclares) {
  struct Case {
    const char* name;
    Bmp bmp;
    size_t coloursRead;  // table entries taken
    size_t pixelsRead;   // canvas bytes taken, from the first (bottom) row
    size_t pixelFrom;    // index of the file's first pixel byte that was taken
  };
  Bmp exact;
  Bmp zeroColours = exact;
  zeroColours.coloursUsed = 0;
  Bmp sixteen = exact;
  sixteen.coloursUsed = 16;
  sixteen.tableEntries = 16;
  Bmp gap = exact;
  gap.gap = 8;  // pixel data offset further on: not consulted, the picture shifts
  Bmp rle = exact;
  rle.compression = 1;
  Bmp narrow = exact;  // rows of (101 + 3) / 4 * 4 = 104 bytes, one run into the canvas
  narrow.width = 101;
  narrow.height = 10;
  narrow.pixelBytes = 104 * 10;
  Bmp tall = exact;  // more rows than the canvas holds
  tall.height = 5000;
  tall.pixelBytes = 320 * 300;
  Bmp wide = exact;  // longer rows than the canvas holds
  wide.width = 2000;
  wide.pixelBytes = 2000 * 40;
  Bmp manyColours = exact;  // more than 256 colours declared: 256 are read
  manyColours.coloursUsed = 100000;
  Bmp huge = exact;  // sizes whose product passes 32 bits
  huge.width = 0x7FFFFFF0;
  huge.height = 0x7FFFFFF0;
  Bmp negative = exact;  // a negative height gives no rows
  negative.height = -200;
  Bmp shortFile = exact;  // the file ends inside the pixels
  shortFile.pixelBytes = 1000;
  Bmp shortTable = exact;  // ... or inside the table
  shortTable.tableEntries = 10;
  shortTable.pixelBytes = 0;
  const Case cases[] = {
      {"exact 320 x 200 x 256", exact, 256, 64000, 0},
      {"0 colours means 256", zeroColours, 256, 64000, 0},
      {"16 colours: 64 bytes of table", sixteen, 16, 64000, 0},
      {"gap before the pixels", gap, 256, 64000, 0},
      {"run-length flag passes, copied plain", rle, 256, 64000, 0},
      {"narrow rows run on", narrow, 256, 1040, 0},
      {"more rows than the canvas", tall, 256, 64000, 0},
      {"longer rows than the canvas", wide, 256, 64000, 0},
      {"more than 256 colours", manyColours, 256, 64000, 0},
      {"sizes beyond 32 bits", huge, 256, 64000, 0},
      {"negative height", negative, 256, 0, 0},
      {"file ends in the pixels", shortFile, 256, 1000, 0},
      {"file ends in the table", shortTable, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = c.bmp.Bytes();
    LogoCanvas canvas = Marked();
    ASSERT_TRUE(ReadLogoBitmap(file, canvas));
    for (size_t i = 0; i < 256; ++i) {
      const platform::Rgb expected =
          i < c.coloursRead ? platform::Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                            static_cast<uint8_t>(i / 2)}
                            : platform::Rgb{1, 2, 3};
      ASSERT_EQ(canvas.colours[i], expected) << "colour " << i;
    }
    const size_t gapBytes = c.bmp.gap;
    for (size_t k = 0; k < canvas.pixels.size(); ++k) {
      // With a gap, the gap's bytes come first and the file's pixels after them.
      uint8_t expected = 0x55;
      if (k < c.pixelsRead) expected = k < gapBytes ? 0xEE : PixelOf(c.pixelFrom + k - gapBytes);
      ASSERT_EQ(canvas.pixels[k], expected) << "pixel byte " << k;
    }
  }
}

TEST(LogoBitmap, RefusesOtherFilesAndLeavesTheCanvasBlank) {
  Bmp notBm;
  notBm.type[0] = 'P';
  Bmp compressed;
  compressed.compression = 2;
  for (const Bmp& bmp : {notBm, compressed}) {
    LogoCanvas canvas = Marked();
    EXPECT_FALSE(ReadLogoBitmap(bmp.Bytes(), canvas));
    EXPECT_EQ(canvas.pixels[0], 0x55);
    EXPECT_EQ(canvas.colours[0], (platform::Rgb{1, 2, 3}));
  }
  LogoCanvas canvas = Marked();
  const std::vector<uint8_t> headerOnly(40, 'B');
  EXPECT_FALSE(ReadLogoBitmap(headerOnly, canvas));
  EXPECT_FALSE(LoadLogoBitmap("/nonexistent/LOGO.BMP", canvas));
}

// The shipped picture is in the layout the loader reads, and the logo
// window shows it top row first.
TEST(LogoBitmap, TheProgramsLogoFillsTheCanvasAndIsShownUpright) {
  const std::string path = std::string(KESTREL_GUI_SOURCE_DIR) + "/resources/LOGO.BMP";
  const std::string bytes = testing::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 54u + 1024u + 64000u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[28]), 8);  // bits per pixel
  LogoDialog logo(nullptr, path);
  const LogoCanvas& canvas = logo.Canvas();
  const QImage picture = logo.Picture();
  ASSERT_EQ(picture.size(), QSize(320, 200));
  const platform::Rgb bottomLeft = canvas.colours[canvas.pixels[0]];
  EXPECT_EQ(picture.pixel(0, 199), qRgb(bottomLeft.red, bottomLeft.green, bottomLeft.blue));
  // Not a blank canvas: many colours are in use.
  std::vector<bool> used(256);
  for (uint8_t p : canvas.pixels) used[p] = true;
  EXPECT_GT(std::count(used.begin(), used.end(), true), 50);
  // It closes itself after about two seconds.
  EXPECT_EQ(LogoDialog::kShowMilliseconds, 2000);
}

}  // namespace
}  // namespace kestrel::gui
