// The frame store in which preview pictures are rebuilt, the reconstruction
// of decoded macroblocks into it, and the colour conversion of a finished
// picture into the 360 x 240 preview bitmap.
//
// A frame keeps one interleaved triple of signed 16-bit samples per pixel:
// Y, then Cb - 128, then Cr - 128. Rows are stored bottom-up: picture line y
// of a picture that is M macroblock rows high is store row 16 * M - 1 - y.
// Samples are never clipped in the store; only the colour conversion clamps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel {

// 360 x 240 pixels, 24 bits a pixel in the byte order blue, green, red,
// rows bottom-up (row 0 in memory is the bottom line), 1080 bytes a row.
struct PreviewBitmap {
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 240;
  static constexpr int kRowBytes = kWidth * 3;
  std::array<uint8_t, static_cast<size_t>(kRowBytes) * kHeight> pixels{};
};

// Largest picture the store rebuilds. DVD material is 720 x 480 or
// 720 x 576; larger sizes are refused by the decoder before any slice.
inline constexpr int kFrameMaxWidth = 720;
inline constexpr int kFrameMaxHeight = 576;
inline constexpr size_t kFrameSamples = static_cast<size_t>(kFrameMaxWidth) * kFrameMaxHeight * 3;

// The widest picture that the colour conversion reads from.
inline constexpr int kConvertMaxWidth = 720;

// The store row (counted from the bottom) that bitmap row `bitmapRow`
// (0 = bottom) shows for a picture `height` lines high, or -1 when that row
// shows nothing. Up to 240 lines every line has its row; 480 lines keep
// every second store row (picture lines 479, 477, ... 1); any other height
// (576 or 288 lines) is spread over all 240 rows, its bottom and top lines
// included. Rows are store rows, so a picture that does not fill its last
// macroblock row starts above that row's padding.
int StoreRowOfBitmapRow(int bitmapRow, int height);

// picture_coding_type values (Table 6-12).
inline constexpr int kPictureTypeI = 1;
inline constexpr int kPictureTypeP = 2;
inline constexpr int kPictureTypeB = 3;

struct FrameStore {
  // Frames 0 and 1 alternate as reference pictures; frame 2 receives B
  // pictures (a copy of their forward reference).
  std::array<std::array<int16_t, kFrameSamples>, 3> frames{};
  int forwardIndex = 0;  // frame holding the forward reference picture
  int targetIndex = 1;   // frame being rebuilt
  PreviewBitmap* bitmapTarget = nullptr;  // receives the next converted picture

  // Geometry of the picture in the target frame, taken by StartPicture.
  int width = 0;       // horizontal_size_value
  int height = 0;      // vertical_size_value
  int mbColumns = 0;   // ceil(width / 16)
  int mbRows = 0;      // ceil(height / 16)
  int rowSamples = 0;  // samples per store row: 16 * mbColumns * 3
};

// mv_format (Tables 6-17 and 6-18).
inline constexpr int kMvFormatField = 0;
inline constexpr int kMvFormatFrame = 1;

// One decoded macroblock of an I or P picture, as the decoder hands it on.
struct DecodedMacroblock {
  int column = 0;            // (macroblock address - 1) mod macroblocks per row
  int row = 0;               // (macroblock address - 1) div macroblocks per row
  bool intra = false;        // macroblock_intra
  bool motionForward = false;  // macroblock_motion_forward
  bool pattern = false;      // macroblock_pattern
  int dctType = 0;           // 0 frame DCT, 1 field DCT
  int mvFormat = kMvFormatFrame;
  // Forward vectors [r][t] in half samples (frame format: half frame lines;
  // field format: half field lines) and motion_vertical_field_select[r][0].
  // Field format always carries two vectors: r = 0 predicts the top field
  // (even lines), r = 1 the bottom field.
  int vector[2][2] = {};
  int fieldSelect[2] = {};
  int progressiveFrame = 1;  // progressive_frame
  int chromaFormat = 1;      // 1 = 4:2:0
  // Four luminance blocks, Cb and Cr, after the inverse transform (natural
  // order). Intra chrominance carries its offset of 128; non-intra blocks
  // are the plain residual (a block that is not coded is all zero).
  const int16_t* blocks[6] = {};
};

// The loops that rebuild macroblocks and convert pictures: plain C++, or
// byte shuffles in 128-bit (SSSE3) or 256-bit (AVX2) registers where the
// processor has them. kBest takes the widest this processor has. All give
// the same samples and bytes; a test names each to hold it against the
// plain loops.
enum class SampleLoops { kBest, kPlain, kSsse3, kAvx2 };

// Whether `loops` run as named on this processor (kBest always does; loops
// the processor lacks fall back to the plain ones).
bool SampleLoopsAvailable(SampleLoops loops);

// Called when a picture header has been read: rotates the reference indices,
// takes the picture's geometry and, for every type but I, copies the forward
// reference into the target frame. A width or height of 0 rebuilds nothing.
void StartPicture(FrameStore& store, int pictureCodingType, int width, int height);

// Rebuilds one macroblock of a 4:2:0 frame picture in the target frame.
// Prediction reads outside the reference picture take the nearest edge
// sample.
void ReconstructMacroblock(FrameStore& store, const DecodedMacroblock& mb,
                           SampleLoops loops = SampleLoops::kBest);

// Converts the picture just completed into the bitmap target, unless fewer
// than two picture start codes were met (`pictureCounter`) or it was a B
// picture.
void ConvertPicture(const FrameStore& store, int pictureCounter, int pictureCodingType,
                    SampleLoops loops = SampleLoops::kBest);

}  // namespace kestrel
