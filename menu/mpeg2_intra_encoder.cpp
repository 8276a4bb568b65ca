// MPEG-2 intra picture encoder for the menu background.

#include "menu/mpeg2_intra_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "preview/mpeg2_scan.h"
#include "preview/mpeg2_vlc_tables.h"

namespace kestrel::menu {

namespace {

using mpeg2::VlcCode;

// Collects bits, most significant first, into bytes. A byte is stored once its eighth bit arrives,
// so up to seven bits can be pending until Align fills them up.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    // Only the low `bits` bits are written, so Put(5, 3) sends 1, 0, 1; a count of 0 sends
    // nothing.
    for (int i = bits - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
      if (++filled_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        filled_ = 0;
      }
    }
  }
  void Put(const VlcCode& code) { Put(code.code, code.length); }
  // Zero bits up to the next byte boundary (next_start_code).
  void Align() {
    // With 3 bits pending, 5 zeros follow; on a boundary nothing is added.
    if (filled_ != 0) Put(0, 8 - filled_);
  }
  void StartCode(uint8_t code) {
    // A start code must begin on a byte boundary, because decoders look for it as whole bytes 00
    // 00 01.
    Align();
    Put(0x000001, 24);
    Put(code, 8);
  }
  std::vector<uint8_t> Take() {
    Align();
    // Moves the bytes out, so this is the last call on a writer.
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

// Start codes and extension ids (Table 6-1, Table 6-2).
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kPictureCodingExtensionId = 8;

constexpr uint32_t kAspect4x3 = 2;
constexpr uint32_t kAspect16x9 = 3;
constexpr uint32_t kFrameRate25 = 3;
constexpr uint32_t kFrameRate2997 = 4;
// 9.8 Mbit/s in units of 400 bit/s, and the VBV buffer of 112 x 16 kbit.
constexpr uint32_t kBitRateValue = 24500;
constexpr uint32_t kVbvBufferSizeValue = 112;
constexpr uint32_t kMainProfileMainLevel = 0x48;
constexpr uint32_t kChroma420 = 1;
constexpr uint32_t kIntraCodingType = 1;
constexpr uint32_t kFramePicture = 3;
// intra_dc_precision 0: 8-bit DC, multiplier 8, predictor reset 128.
constexpr int kIntraDcMult = 8;
constexpr int kDcPredictorReset = 128;

// The code for (run, level) of Table B-14, or length 0 when it has none
// (the pair is then escaped).
struct RunLevelCode {
  uint16_t code = 0;
  uint8_t length = 0;
};
// Both are exclusive bounds: runs 0 to 31 and levels 1 to 40 can be looked up.
constexpr int kMaxTableRun = 32;
constexpr int kMaxTableLevel = 41;
using RunLevelTable = std::array<std::array<RunLevelCode, kMaxTableLevel>, kMaxTableRun>;
constexpr RunLevelTable kRunLevelCodes = [] {
  RunLevelTable table{};
  for (const VlcCode& c : mpeg2::tables::kB14) {
    // Entries without a positive level, or beyond the bounds, are not run and level pairs for this
    // table. Slots left unfilled keep length 0, which sends RunLevel to the escape form.
    if (c.value >= kMaxTableRun || c.value2 <= 0 || c.value2 >= kMaxTableLevel) continue;
    table[static_cast<size_t>(c.value)][static_cast<size_t>(c.value2)] = {c.code, c.length};
  }
  return table;
}();
constexpr VlcCode FindCode(const VlcCode* list, size_t n, int value) {
  for (size_t i = 0; i < n; ++i) {
    if (list[i].value == value) return list[i];
  }
  // A value not in the list gives a code of length 0, for which Put writes nothing.
  return {0, 0, 0, 0};
}
constexpr VlcCode kEndOfBlock =
    FindCode(mpeg2::tables::kB14, std::size(mpeg2::tables::kB14), mpeg2::kDctEndOfBlock);
constexpr VlcCode kEscape = FindCode(mpeg2::tables::kB14, std::size(mpeg2::tables::kB14), mpeg2::kDctEscape);
// Stops the build if either lookup fails, since a missing entry would come back with length 0.
static_assert(kEndOfBlock.length == 2 && kEscape.length == 6);

// cos((2x + 1) u pi / 16) * C(u) / 2, so that F = sum over x of basis * f
// in each direction gives the transform whose inverse the decoder runs.
using DctBasis = std::array<std::array<double, 8>, 8>;
DctBasis MakeBasis() {
  DctBasis basis{};
  const double pi = std::acos(-1.0);
  for (int u = 0; u < 8; ++u) {
    // The smaller factor for u = 0 makes the basis orthonormal, so the inverse transform uses the
    // same numbers.
    const double c = u == 0 ? std::sqrt(0.5) : 1.0;
    for (int x = 0; x < 8; ++x) basis[u][x] = 0.5 * c * std::cos((2 * x + 1) * u * pi / 16);
  }
  return basis;
}

void ForwardDct(const DctBasis& basis, const std::array<double, 64>& samples, std::array<double, 64>& out) {
  // The 2-D transform is split into rows, then columns, taking 2 x 512 multiplications instead of
  // 4096. A flat block of value v ends with 8v in out[0] and 0 elsewhere, up to rounding: 128
  // gives 1024.
  std::array<double, 64> rows{};
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int x = 0; x < 8; ++x) sum += basis[u][x] * samples[y * 8 + x];
      rows[y * 8 + u] = sum;
    }
  }
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) sum += basis[v][y] * rows[y * 8 + u];
      out[v * 8 + u] = sum;
    }
  }
}

// Writes the slices of one picture. It keeps only a reference to the picture, which must outlive
// it, and the scale code indexes a table directly, so the caller limits it first.
class PictureEncoder {
 public:
  PictureEncoder(const YuvPicture& picture, int quantiserScaleCode)
      : picture_(picture), code_(quantiserScaleCode), scale_(mpeg2::kQuantiserScaleLinear[quantiserScaleCode]) {}

  void Slices(BitWriter& out) {
    // Sizes should be multiples of 16, as a remainder is not coded: 720 x 480 gives 45 columns and
    // 30 rows.
    const int mbColumns = picture_.width / 16;
    const int mbRows = picture_.height / 16;
    for (int row = 0; row < mbRows; ++row) {
      // Slice codes start at 1, because 0 is the picture start code.
      out.StartCode(static_cast<uint8_t>(row + 1));
      out.Put(static_cast<uint32_t>(code_), 5);  // quantiser_scale_code
      out.Put(0, 1);                              // extra_bit_slice
      // Prediction restarts in each slice, as the decoder resets its own predictors there; moving
      // this out of the loop would shift the DC values of every later row.
      std::array<int, 3> predictor = {kDcPredictorReset, kDcPredictorReset, kDcPredictorReset};
      for (int column = 0; column < mbColumns; ++column) {
        out.Put(1, 1);  // macroblock_address_increment 1
        out.Put(1, 1);  // macroblock_type: intra
        // The four luma blocks go top left, top right, bottom left, bottom right: b = 3 adds 8 to
        // both x and y. They share one predictor, each block continuing from the one before.
        for (int b = 0; b < 4; ++b) {
          Block(out, picture_.luma, picture_.width, column * 16 + (b & 1) * 8, row * 16 + (b >> 1) * 8, 0,
                predictor[0]);
        }
        // At 4:2:0 one 8 x 8 block of each chroma plane covers the whole macroblock, hence half
        // the stride and steps of 8. Cb must come before Cr.
        Block(out, picture_.cb, picture_.width / 2, column * 8, row * 8, 1, predictor[1]);
        Block(out, picture_.cr, picture_.width / 2, column * 8, row * 8, 2, predictor[2]);
      }
    }
  }

 private:
  void Block(BitWriter& out, const std::vector<uint8_t>& plane, int stride, int x0, int y0, int component,
             int& predictor) {
    std::array<double, 64> samples{};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) samples[y * 8 + x] = plane[static_cast<size_t>(y0 + y) * stride + x0 + x];
    }
    std::array<double, 64> coefficients{};
    ForwardDct(basis_, samples, coefficients);

    // The DC term is 8 times the block's mean, so dividing by 8 gives the mean itself: 1024
    // becomes 128, equal to the reset predictor.
    const int dc = std::clamp(static_cast<int>(std::lround(coefficients[0] / kIntraDcMult)), 0, 255);
    DcDifferential(out, dc - predictor, component == 0);
    // The rounded value is kept, not the exact one, because that is what the decoder will predict
    // from.
    predictor = dc;

    int run = 0;
    // Starts at 1, since the DC term has already been sent in its own form.
    for (int k = 1; k < 64; ++k) {
      const int position = mpeg2::kZigzagScan[k];
      // Scan order gives `position`, which indexes both the matrix and the coefficients. With
      // weight 16 and scale 4, a coefficient of 100 becomes 100 x 16 / 64 = 25. The limit of 2047
      // keeps the level within the 12 signed bits of the escape form.
      const double weight = mpeg2::kDefaultIntraMatrix[position];
      // The decoder multiplies by weight x scale / 16.
      const int level =
          std::clamp(static_cast<int>(std::lround(coefficients[position] * 16 / (weight * scale_))), -2047, 2047);
      // Zeros are only counted and sent with the next nonzero level: 5, 0, 0, -1 goes out as (0,
      // 5) and (2, -1). Zeros at the end are never written; the end-of-block code stands for them.
      if (level == 0) {
        ++run;
        continue;
      }
      RunLevel(out, run, level);
      run = 0;
    }
    out.Put(kEndOfBlock);
  }

  static void DcDifferential(BitWriter& out, int difference, bool luminance) {
    const int magnitude = std::abs(difference);
    // `size` is the number of bits the magnitude needs: 0 for 0, 1 for 1, 3 for 5. Differences
    // reach at most 255, so it stays at 8 or below.
    int size = 0;
    while ((1 << size) <= magnitude) ++size;
    const auto& table = luminance ? mpeg2::tables::kB12 : mpeg2::tables::kB13;
    out.Put(FindCode(table, std::size(table), size));
    // A size of 0 already says the difference is zero, so no bits follow.
    if (size == 0) return;
    // A negative difference is sent as difference + 2^size - 1.
    const int bits = difference >= 0 ? difference : difference + (1 << size) - 1;
    // For 5 the bits are 101; for -5 they are -5 + 8 - 1 = 2, or 010. The leading 0 tells the
    // decoder that the value is negative.
    out.Put(static_cast<uint32_t>(bits), size);
  }

  static void RunLevel(BitWriter& out, int run, int level) {
    const int magnitude = std::abs(level);
    if (run < kMaxTableRun && magnitude < kMaxTableLevel) {
      const RunLevelCode code = kRunLevelCodes[static_cast<size_t>(run)][static_cast<size_t>(magnitude)];
      if (code.length != 0) {
        out.Put(code.code, code.length);
        // The table codes cover the magnitude only; the sign follows as one bit.
        out.Put(level < 0 ? 1 : 0, 1);
        return;
      }
    }
    out.Put(kEscape);
    // The escape form takes 6 + 6 + 12 = 24 bits. A run is at most 62, so it fits in 6 bits, and
    // the level is sent in two's complement: -1 becomes 0xFFF.
    out.Put(static_cast<uint32_t>(run), 6);
    out.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
  }

  const YuvPicture& picture_;
  int code_;
  int scale_;
  DctBasis basis_ = MakeBasis();
};

void SequenceHeader(BitWriter& out, const YuvPicture& picture, const IntraPictureFormat& format) {
  out.StartCode(kSequenceHeaderCode);
  // The size extensions further down are written as 0, so width and height must fit in these 12
  // bits, at most 4095.
  out.Put(static_cast<uint32_t>(picture.width), 12);
  out.Put(static_cast<uint32_t>(picture.height), 12);
  out.Put(format.wide ? kAspect16x9 : kAspect4x3, 4);
  out.Put(format.standard == VideoStandard::k625_50 ? kFrameRate25 : kFrameRate2997, 4);
  out.Put(kBitRateValue, 18);
  out.Put(1, 1);  // marker_bit
  out.Put(kVbvBufferSizeValue, 10);
  out.Put(0, 1);  // constrained_parameters_flag
  out.Put(0, 1);  // load_intra_quantiser_matrix: the default
  out.Put(0, 1);  // load_non_intra_quantiser_matrix

  // This extension has to follow the sequence header directly; it is what marks the stream as
  // MPEG-2 instead of MPEG-1.
  out.StartCode(kExtensionStartCode);
  out.Put(kSequenceExtensionId, 4);
  out.Put(kMainProfileMainLevel, 8);
  out.Put(0, 1);  // progressive_sequence: interlaced television
  out.Put(kChroma420, 2);
  out.Put(0, 2);  // horizontal_size_extension
  out.Put(0, 2);  // vertical_size_extension
  out.Put(0, 12);  // bit_rate_extension
  out.Put(1, 1);  // marker_bit
  out.Put(0, 8);  // vbv_buffer_size_extension
  out.Put(0, 1);  // low_delay
  out.Put(0, 2);  // frame_rate_extension_n
  out.Put(0, 5);  // frame_rate_extension_d
}

void GroupAndPictureHeaders(BitWriter& out) {
  out.StartCode(kGroupStartCode);
  out.Put(0, 1);   // drop_frame_flag
  out.Put(0, 5);   // hours
  out.Put(0, 6);   // minutes
  out.Put(1, 1);   // marker_bit
  out.Put(0, 6);   // seconds
  out.Put(0, 6);   // pictures
  // The group holds a single intra picture, so nothing in it refers to an earlier group.
  out.Put(1, 1);   // closed_gop
  out.Put(0, 1);   // broken_link

  out.StartCode(kPictureStartCode);
  out.Put(0, 10);  // temporal_reference
  out.Put(kIntraCodingType, 3);
  out.Put(0xFFFF, 16);  // vbv_delay: not given
  out.Put(0, 1);        // extra_bit_picture

  // Must come straight after the picture header, before the first slice.
  out.StartCode(kExtensionStartCode);
  out.Put(kPictureCodingExtensionId, 4);
  out.Put(0xFFFF, 16);  // f_code[s][t]: none in an intra picture
  // Goes together with kIntraDcMult and kDcPredictorReset; another precision needs other values
  // there.
  out.Put(0, 2);        // intra_dc_precision: 8 bits
  out.Put(kFramePicture, 2);
  out.Put(1, 1);  // top_field_first
  // Slices relies on this flag: with 0, each macroblock would have to carry a dct_type bit.
  out.Put(1, 1);  // frame_pred_frame_dct: no dct_type per macroblock
  out.Put(0, 1);  // concealment_motion_vectors
  // This flag and the next two describe choices made in PictureEncoder: the linear scale table,
  // Table B-14 and the zigzag scan. Change them only together with that code.
  out.Put(0, 1);  // q_scale_type: linear
  out.Put(0, 1);  // intra_vlc_format: Table B-14
  out.Put(0, 1);  // alternate_scan: zigzag
  out.Put(0, 1);  // repeat_first_field
  out.Put(1, 1);  // chroma_420_type (= progressive_frame)
  out.Put(1, 1);  // progressive_frame: one still picture
  out.Put(0, 1);  // composite_display_flag
}

}  // namespace

YuvPicture MakeYuvPicture(int width, int height, uint8_t y, uint8_t cb, uint8_t cr) {
  YuvPicture picture;
  picture.width = width;
  picture.height = height;
  // Each chroma plane gets a quarter of the luma samples: 720 x 480 has 345600 luma samples and
  // 86400 in each of Cb and Cr.
  const size_t samples = static_cast<size_t>(width) * height;
  picture.luma.assign(samples, y);
  picture.cb.assign(samples / 4, cb);
  picture.cr.assign(samples / 4, cr);
  return picture;
}

std::vector<uint8_t> EncodeIntraPicture(const YuvPicture& picture, const IntraPictureFormat& format) {
  BitWriter out;
  SequenceHeader(out, picture, format);
  GroupAndPictureHeaders(out);
  // The clamp keeps the code within 1 to 31, the values the 5-bit field may carry; 0 is forbidden
  // there.
  PictureEncoder(picture, std::clamp(format.quantiserScaleCode, 1, 31)).Slices(out);
  out.StartCode(kSequenceEndCode);
  return out.Take();
}

std::vector<uint8_t> EncodeIntraPictureWithin(const YuvPicture& picture, IntraPictureFormat format,
                                              size_t maxBytes) {
  std::vector<uint8_t> stream = EncodeIntraPicture(picture, format);
  while (stream.size() > maxBytes && format.quantiserScaleCode < 31) {
    // Grows by about half each time, so few encodings are needed: 4 goes to 7, 11, 17, 26 and 31.
    // The + 1 ensures progress even from 1, where 1 x 3 / 2 alone would stay at 1.
    format.quantiserScaleCode = std::min(31, format.quantiserScaleCode * 3 / 2 + 1);
    stream = EncodeIntraPicture(picture, format);
  }
  // At scale code 31 the loop gives up, so the stream can still be longer than `maxBytes`; a
  // caller with a hard limit has to check the size.
  return stream;
}

}  // namespace kestrel::menu
