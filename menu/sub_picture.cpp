// Sub-picture units: 2-bit run-length coding and the display control sequence.

#include "menu/sub_picture.h"

#include <algorithm>
#include <cstddef>

namespace kestrel::menu {

namespace {

// Display control commands.
constexpr uint8_t kForcedStartDisplay = 0x00;  // FSTA_DSP
constexpr uint8_t kSetColour = 0x03;           // SET_COLOR
constexpr uint8_t kSetContrast = 0x04;         // SET_CONTR
constexpr uint8_t kSetDisplayArea = 0x05;      // SET_DAREA
constexpr uint8_t kSetFieldOffsets = 0x06;     // SET_DSPXA
constexpr uint8_t kEndOfCommands = 0xFF;       // CMD_END
constexpr size_t kUnitHeaderBytes = 4;

// Packs nibbles into bytes, high nibble first. While `half_` is set, the last byte of `out_` still
// has a free low nibble that the next call fills through back(), so nothing else may append to the
// vector until Align.
class NibbleWriter {
 public:
  explicit NibbleWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t value, int nibbles) {
    // The highest nibble goes first and leading zeros are written too; the decoder needs those
    // zeros to tell how long a code is.
    for (int i = nibbles - 1; i >= 0; --i) Nibble(static_cast<uint8_t>((value >> (4 * i)) & 0xF));
  }
  void Align() {
    if (half_) Nibble(0);
  }

 private:
  void Nibble(uint8_t n) {
    if (!half_) {
      out_.push_back(static_cast<uint8_t>(n << 4));
    } else {
      out_.back() = static_cast<uint8_t>(out_.back() | n);
    }
    half_ = !half_;
  }
  std::vector<uint8_t>& out_;
  bool half_ = false;
};

// One run: 1..3 in one nibble, 4..15 in two, 16..63 in three, 64..255 in
// four; a run to the end of the line is four nibbles with count 0.
void PutRun(NibbleWriter& out, int count, uint8_t value, bool toLineEnd) {
  if (toLineEnd) {
    // A value of 0..3 in four nibbles leaves the count bits zero: value 2 is written as 0, 0, 0,
    // 2.
    out.Put(value, 4);
  } else if (count < 4) {
    // Three pixels of value 2 give 3 << 2 | 2 = 14, the single nibble E.
    out.Put(static_cast<uint32_t>(count << 2 | value), 1);
  } else if (count < 16) {
    out.Put(static_cast<uint32_t>(count << 2 | value), 2);
  } else if (count < 64) {
    // Twenty pixels of value 1 give 81, or 0x51, written as 0, 5, 1.
    out.Put(static_cast<uint32_t>(count << 2 | value), 3);
  } else {
    // `count` must not exceed 255: that count with value 3 gives 0x3FF, which still starts with a
    // zero nibble.
    out.Put(static_cast<uint32_t>(count << 2 | value), 4);
  }
}

void EncodeLine(NibbleWriter& out, const uint8_t* line, int width) {
  int x = 0;
  while (x < width) {
    const uint8_t value = line[x] & 3;
    int end = x;
    while (end < width && (line[end] & 3) == value) ++end;
    // A blank line of 720 pixels takes one code of four nibbles instead of three counted runs
    // (255, 255 and 210). A shorter run to the end of the line is written with its count.
    if (end == width && end - x > 255) {
      PutRun(out, 0, value, true);
      x = end;
      continue;
    }
    // A longer run inside the line is split: 300 pixels become 255 and then 45 on the next pass.
    const int count = std::min(end - x, 255);
    PutRun(out, count, value, false);
    x += count;
  }
  // Each line starts on a byte boundary, and DecodeField skips the same padding nibble after its
  // lines.
  out.Align();
}

// Appends every second line from `firstLine` on. As each line ends aligned, the field fills whole
// bytes and the vector's size afterwards is the offset of what follows.
void EncodeField(std::vector<uint8_t>& out, const SubPictureBitmap& bitmap, int firstLine) {
  NibbleWriter writer(out);
  for (int y = firstLine; y < bitmap.height; y += 2) {
    EncodeLine(writer, bitmap.pixels.data() + static_cast<size_t>(y) * bitmap.width, bitmap.width);
  }
}

// Overwrites two existing bytes, high byte first. Only the low 16 bits are kept, so sizes and
// offsets have to stay below 65536.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

// Counts its position in nibbles, twice the byte offset, and stops before byte `end`. The caller
// has to make sure that `end` lies within the unit.
class NibbleReader {
 public:
  NibbleReader(const std::vector<uint8_t>& unit, size_t from, size_t end) : unit_(unit), at_(2 * from), end_(2 * end) {}
  bool Get(int& nibble) {
    if (at_ >= end_) return false;
    const uint8_t byte = unit_[at_ / 2];
    nibble = (at_ % 2 == 0) ? byte >> 4 : byte & 0xF;
    ++at_;
    return true;
  }
  // An odd position moves to the next byte (5 becomes 6); an even one stays.
  void Align() { at_ = (at_ + 1) / 2 * 2; }

 private:
  const std::vector<uint8_t>& unit_;
  size_t at_;
  size_t end_;
};

// Fills every second line of a bitmap that already has its size. False when the data ends inside a
// code or a run would pass the end of its line.
bool DecodeField(const std::vector<uint8_t>& unit, size_t from, size_t end, SubPictureBitmap& bitmap,
                 int firstLine) {
  NibbleReader in(unit, from, end);
  for (int y = firstLine; y < bitmap.height; y += 2) {
    int x = 0;
    while (x < bitmap.width) {
      int code = 0, n = 0;
      int nibbles = 0;
      // Leading zero nibbles tell the length of the code.
      do {
        if (!in.Get(n)) return false;
        code = code << 4 | n;
        ++nibbles;
      } while (code < (nibbles == 1 ? 4 : nibbles == 2 ? 16 : nibbles == 3 ? 64 : 0) && nibbles < 4);
      // The low two bits are the pixel value and the rest is the count: 0, 5, 1 reads as 81, so 20
      // pixels of value 1.
      int count = code >> 2;
      const uint8_t value = static_cast<uint8_t>(code & 3);
      // Count 0 stands for the rest of the line. As x is below the width here, the count becomes
      // at least 1 and the loop moves on.
      if (count == 0) count = bitmap.width - x;
      if (x + count > bitmap.width) return false;
      std::fill_n(bitmap.pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap.width + x, count, value);
      x += count;
    }
    in.Align();
  }
  return true;
}

}  // namespace

SubPictureBitmap MakeSubPictureBitmap(int width, int height) {
  return SubPictureBitmap{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
}

void DrawFrame(SubPictureBitmap& bitmap, int x0, int y0, int x1, int y1, int thickness, uint8_t value) {
  // Clipping comes before the edge test, so a rectangle that reaches over the bitmap gets its
  // frame along the bitmap's border. One that lies wholly outside leaves an empty range and draws
  // nothing.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap.width - 1);
  y1 = std::min(y1, bitmap.height - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Both ends are inclusive, so each side is exactly `thickness` pixels deep. A rectangle no
      // wider or higher than twice that is filled completely.
      const bool edge = x - x0 < thickness || x1 - x < thickness || y - y0 < thickness || y1 - y < thickness;
      if (edge) bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x] = value & 3;
    }
  }
}

std::vector<uint8_t> EncodeSubPictureUnit(const SubPictureBitmap& bitmap, const SubPictureColours& colours) {
  // The header is reserved as zeros; its two fields are filled in once the control sequence's
  // offset and the final size are known.
  std::vector<uint8_t> unit(kUnitHeaderBytes, 0);
  const size_t topField = unit.size();
  EncodeField(unit, bitmap, 0);
  const size_t bottomField = unit.size();
  EncodeField(unit, bitmap, 1);
  // Puts the control sequence at an even offset. The padding byte lies behind the last line of the
  // bottom field, where DecodeField no longer reads.
  if (unit.size() % 2) unit.push_back(0);

  const size_t sequence = unit.size();
  Put16(unit, 2, static_cast<uint32_t>(sequence));
  // Delay 0, and the offset of this (the last) sequence pointing at itself.
  unit.insert(unit.end(), {0x00, 0x00, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)});
  unit.push_back(kForcedStartDisplay);
  unit.push_back(kSetColour);
  // Each byte holds two pixel values, the higher one in the high nibble, so the order is 3, 2, 1,
  // 0; the contrasts follow the same order.
  unit.push_back(static_cast<uint8_t>(colours.colour[3] << 4 | colours.colour[2]));
  unit.push_back(static_cast<uint8_t>(colours.colour[1] << 4 | colours.colour[0]));
  unit.push_back(kSetContrast);
  unit.push_back(static_cast<uint8_t>(colours.contrast[3] << 4 | colours.contrast[2]));
  unit.push_back(static_cast<uint8_t>(colours.contrast[1] << 4 | colours.contrast[0]));
  // The area is given by its last column and row, from 0, with 12 bits for each coordinate: a
  // width of 720 gives 719 = 0x2CF and the bytes 00 02 CF.
  const uint32_t xEnd = static_cast<uint32_t>(bitmap.width - 1);
  const uint32_t yEnd = static_cast<uint32_t>(bitmap.height - 1);
  unit.insert(unit.end(), {kSetDisplayArea, 0x00, static_cast<uint8_t>(xEnd >> 8), static_cast<uint8_t>(xEnd),
                           0x00, static_cast<uint8_t>(yEnd >> 8), static_cast<uint8_t>(yEnd)});
  unit.insert(unit.end(), {kSetFieldOffsets, static_cast<uint8_t>(topField >> 8), static_cast<uint8_t>(topField),
                           static_cast<uint8_t>(bottomField >> 8), static_cast<uint8_t>(bottomField)});
  unit.push_back(kEndOfCommands);
  // This padding belongs to the unit, so it has to be added before the total size is written into
  // the header.
  if (unit.size() % 2) unit.push_back(0xFF);
  Put16(unit, 0, static_cast<uint32_t>(unit.size()));
  return unit;
}

bool DecodeSubPictureUnit(const std::vector<uint8_t>& unit, SubPictureBitmap& bitmap) {
  if (unit.size() < kUnitHeaderBytes) return false;
  const size_t size = static_cast<size_t>(unit[0] << 8 | unit[1]);
  const size_t sequence = static_cast<size_t>(unit[2] << 8 | unit[3]);
  // The stored size must match exactly, and the sequence needs room for its four bytes of delay
  // and link before the first command.
  if (size != unit.size() || sequence < kUnitHeaderBytes || sequence + 4 > size) return false;
  size_t at = sequence + 4;
  size_t top = 0, bottom = 0;
  int xEnd = -1, yEnd = -1;
  while (at < size && unit[at] != kEndOfCommands) {
    const uint8_t command = unit[at++];
    // A command not listed here counts as having no operands. The check against `size` comes
    // before the operands are read.
    size_t operands = 0;
    if (command == kSetColour || command == kSetContrast) operands = 2;
    if (command == kSetDisplayArea) operands = 6;
    if (command == kSetFieldOffsets) operands = 4;
    if (at + operands > size) return false;
    if (command == kSetDisplayArea) {
      xEnd = (unit[at + 1] & 0xF) << 8 | unit[at + 2];
      yEnd = (unit[at + 4] & 0xF) << 8 | unit[at + 5];
    }
    if (command == kSetFieldOffsets) {
      top = static_cast<size_t>(unit[at] << 8 | unit[at + 1]);
      bottom = static_cast<size_t>(unit[at + 2] << 8 | unit[at + 3]);
    }
    at += operands;
  }
  // The starting values -1 and 0 fail these tests, so a unit without a display area or field
  // offsets is refused. The order top, bottom, sequence keeps both fields inside the unit.
  if (xEnd < 0 || yEnd < 0 || top < kUnitHeaderBytes || bottom < top || bottom > sequence) return false;
  bitmap = MakeSubPictureBitmap(xEnd + 1, yEnd + 1);
  // The top field may read only up to the start of the bottom one, and the bottom field only up to
  // the control sequence.
  return DecodeField(unit, top, bottom, bitmap, 0) && DecodeField(unit, bottom, sequence, bitmap, 1);
}

}  // namespace kestrel::menu
