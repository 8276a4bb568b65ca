// The picture a menu page is drawn on (8-bit R'G'B'), the text drawn on it
// by FreeType with HarfBuzz shaping (Japanese in the IPA Gothic face), and
// its conversion to the 4:2:0 Y'CbCr picture the encoder takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "menu/mpeg2_intra_encoder.h"
#include "preview/frame_store.h"

namespace kestrel::menu {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
};

Canvas MakeCanvas(int width, int height, Rgb colour);
// A vertical gradient from `top` to `bottom` over the whole canvas.
void FillGradient(Canvas& canvas, Rgb top, Rgb bottom);
void FillRect(Canvas& canvas, int x, int y, int width, int height, Rgb colour);
// Draws the preview bitmap scaled (bilinear) into the rectangle.
void DrawPreview(Canvas& canvas, const PreviewBitmap& bitmap, int x, int y, int width, int height);
// The canvas resampled to `width` columns (each the mean of the columns it
// covers), its lines as they were: a page laid out for square-looking
// pixels, squeezed onto the wider pixels of a 16:9 picture.
Canvas ResampleColumns(const Canvas& canvas, int width);

// ITU-R BT.601 studio-range Y'CbCr, chroma averaged over 2 x 2 pixels.
YuvPicture ToYuv(const Canvas& canvas);
// One colour in the same terms: Y, Cr, Cb as a palette entry 00 Y Cr Cb.
uint32_t PaletteEntry(Rgb colour);

// The text face. A renderer whose face could not be opened draws nothing.
class TextRenderer {
 public:
  // Opens the first of the faces that exist (the IPA Gothic faces of
  // fonts-ipafont-gothic, then the system's Japanese Gothic).
  TextRenderer();
  explicit TextRenderer(const std::string& facePath);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool HasFace() const;
  // The advance of `text` at `pixelSize`, in pixels.
  int Measure(std::string_view text, int pixelSize);
  // The bytes of the longest start of `text` (whole characters) no wider
  // than `maxWidth`.
  size_t FittingPrefix(std::string_view text, int pixelSize, int maxWidth);
  // Draws `text` with its baseline at y and its left edge at x; text wider
  // than `maxWidth` is cut and ends in "…". Returns the width drawn.
  int Draw(Canvas& canvas, std::string_view text, int x, int baseline, int pixelSize, Rgb colour, int maxWidth);

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};

}  // namespace kestrel::menu
