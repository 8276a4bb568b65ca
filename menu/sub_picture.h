// The highlight of a menu page: a sub-picture unit of 2-bit pixels
// (0 background, 1 pattern, 2 and 3 emphasis), run-length coded field by
// field, with one control sequence that shows it at once, whatever the
// player's subtitle setting.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kestrel::menu {

struct SubPictureBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // one 2-bit value (0..3) a byte, row by row
};

SubPictureBitmap MakeSubPictureBitmap(int width, int height);
// Sets the pixels of a frame `thickness` wide just inside the rectangle
// [x0, x1] x [y0, y1] (inclusive) to `value`.
void DrawFrame(SubPictureBitmap& bitmap, int x0, int y0, int x1, int y1, int thickness, uint8_t value);

// Palette entries (0..15) and contrasts (0..15) of the four pixel values,
// index 0 for the background.
struct SubPictureColours {
  std::array<uint8_t, 4> colour{};
  std::array<uint8_t, 4> contrast{};
};

// The whole unit: its size, the offset of its control sequence, the top
// field's lines (even lines), the bottom field's, then the control sequence
// (forced start, colours, contrasts, display area, field offsets).
std::vector<uint8_t> EncodeSubPictureUnit(const SubPictureBitmap& bitmap, const SubPictureColours& colours);

// Decodes the pixels of a unit that EncodeSubPictureUnit made (for checks):
// false when the unit is malformed. Never reads outside `unit`.
bool DecodeSubPictureUnit(const std::vector<uint8_t>& unit, SubPictureBitmap& bitmap);

}  // namespace kestrel::menu
