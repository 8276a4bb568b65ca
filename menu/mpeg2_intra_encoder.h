// The menu's background: one MPEG-2 intra picture (main profile at main
// level, 4:2:0, frame picture) encoded from a Y'CbCr picture, as a complete
// elementary stream from its sequence header to its sequence_end_code. The
// variable-length codes are the preview decoder's tables; the forward DCT
// is the exact one (a separable cosine transform in floating point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/conversion_state.h"

namespace kestrel::menu {

// A 4:2:0 picture: `luma` width x height, `cb` and `cr` half as wide and
// half as high. Width and height are multiples of 16.
struct YuvPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma, cb, cr;
};

YuvPicture MakeYuvPicture(int width, int height, uint8_t y, uint8_t cb, uint8_t cr);

struct IntraPictureFormat {
  VideoStandard standard = VideoStandard::k525_60;  // frame rate 29.97 or 25
  bool wide = false;                                // aspect 16:9, else 4:3
  int quantiserScaleCode = 3;                       // 1..31 (linear scale: twice the code)
};

// The picture's elementary stream. The same picture and format always give
// the same bytes.
std::vector<uint8_t> EncodeIntraPicture(const YuvPicture& picture, const IntraPictureFormat& format);

// Encodes at the format's scale and, while the picture is larger than
// `maxBytes`, at coarser scales (a still menu must fit the decoder's buffer).
std::vector<uint8_t> EncodeIntraPictureWithin(const YuvPicture& picture, IntraPictureFormat format,
                                              size_t maxBytes);

}  // namespace kestrel::menu
