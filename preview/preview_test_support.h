// Helpers shared by the preview tests and the decoder's fuzz target:
// a planar 4:2:0 picture as ffmpeg decodes it, the preview bitmap that
// picture should give (the bitmap's subsampling and colour formula), the
// PSNR of two bitmaps, and a bit writer for hand-made streams.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "preview/frame_store.h"

namespace kestrel {

struct Yuv420Frame {
  int width = 0;
  int height = 0;
  std::string bytes;  // Y plane, then Cb, then Cr
  int Y(int x, int y) const { return static_cast<uint8_t>(bytes[static_cast<size_t>(y) * width + x]); }
  int Cb(int x, int y) const {
    return static_cast<uint8_t>(bytes[static_cast<size_t>(width) * height + static_cast<size_t>(y) * (width / 2) + x]);
  }
  int Cr(int x, int y) const {
    return static_cast<uint8_t>(
        bytes[static_cast<size_t>(width) * height * 5 / 4 + static_cast<size_t>(y) * (width / 2) + x]);
  }
};

// What the preview bitmap should hold for `frame`: every second pixel and
// line of a picture wider than 360 or higher than 240 (at most 720 x 480),
// rows bottom-up, the chroma of the 2 x 2 group (progressive frames) or of
// the own field (interlaced frames), and the full-range fixed-point
// conversion.
// The store row (from the bottom) shown in bitmap row `row` of a picture
// `height` lines high, -1 for none: every row up to 240 lines, every second
// row of 480, and any other height spread from its bottom line to its top.
inline int ExpectedStoreRow(int row, int height) {
  if (height <= 240) return row < height ? row : -1;
  if (height == 480) return 2 * row;
  return (height + 15) / 16 * 16 - height + row * (height - 1) / 239;
}

inline PreviewBitmap ExpectedBitmap(const Yuv420Frame& frame, bool progressiveFrame, const PreviewBitmap& before) {
  PreviewBitmap out = before;
  const int w = std::min(frame.width, 720);
  const int stepX = w <= 360 ? 1 : 2;
  const int alignedHeight = (frame.height + 15) / 16 * 16;
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int row = 0; row < PreviewBitmap::kHeight && ExpectedStoreRow(row, frame.height) >= 0; ++row) {
    const int line = alignedHeight - 1 - ExpectedStoreRow(row, frame.height);
    const int chromaLine = progressiveFrame ? line / 2 : 2 * (line / 4) + line % 2;
    for (int x = 0, column = 0; x < w; x += stepX, ++column) {
      const int y = frame.Y(x, line);
      const int u = frame.Cb(x / 2, chromaLine) - 128;
      const int v = frame.Cr(x / 2, chromaLine) - 128;
      uint8_t* p = out.pixels.data() + row * PreviewBitmap::kRowBytes + column * 3;
      p[0] = clamp(y + ((454 * u) >> 8));
      p[1] = clamp(y + ((-88 * u - 182 * v) >> 8));
      p[2] = clamp(y + ((359 * v) >> 8));
    }
  }
  return out;
}

// Peak signal-to-noise ratio of two bitmaps in dB; 99 where they are equal.
inline double Psnr(const PreviewBitmap& a, const PreviewBitmap& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.pixels.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Writes an MPEG-2 video stream bit by bit, most significant bit first.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> used_));
      used_ = (used_ + 1) & 7;
    }
  }
  // Bits written as text, spaces ignored: "0000 0001 1".
  void Bits(const std::string& text) {
    for (char c : text) {
      if (c == '0' || c == '1') Put(c == '1', 1);
    }
  }
  // A start code with `value`, beginning a fresh byte.
  void StartCode(uint8_t value) {
    used_ = 0;
    bytes_ += std::string("\0\0\1", 3);
    bytes_.push_back(static_cast<char>(value));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 0;
};

}  // namespace kestrel
