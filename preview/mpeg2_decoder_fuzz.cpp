// Feeds arbitrary bytes through the preview decoder until it reports an
// error or a picture. The first byte chooses whether a valid sequence and
// picture header (with coding modes taken from its bits and the picture size
// from the next byte) and a slice start code come first, so that the rest
// reaches the macroblock layer directly.
// The decoder state lives on from one input to the next, as it does in the
// program, and stale bytes of earlier inputs stay beyond the write position.
#include "preview/mpeg2_decoder.h"
#include "preview/preview_test_support.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

using kestrel::BitWriter;

struct PictureSize {
  int width;
  int height;
};

// Sizes the decoder takes (D1 and Half D1 of both standards, a 240-line
// picture) and sizes it refuses (taller than its frames, not whole
// macroblocks).
constexpr PictureSize kPictureSizes[] = {
    {720, 480}, {720, 576}, {352, 480}, {352, 240}, {704, 576}, {16, 256}, {720, 241},
};

std::string Headers(uint8_t modes, uint8_t more, uint8_t size) {
  const PictureSize picture = kPictureSizes[size % std::size(kPictureSizes)];
  BitWriter w;
  w.StartCode(0xB3);  // sequence header
  w.Put(picture.width, 12);
  w.Put(picture.height, 12);
  w.Put(0x24, 8);
  w.Put(20000, 18);
  w.Put(1, 1);
  w.Put(112, 10);
  w.Put(0, 3);
  w.StartCode(0xB5);  // sequence extension
  w.Put(1, 4);
  w.Put(0x48, 8);
  w.Put(0, 1);
  w.Put(1 + (more & 3) % 3, 2);  // chroma_format 1 to 3
  w.Put(0, 16);
  w.Put(1, 1);
  w.Put(0, 16);
  const int type = 1 + ((modes >> 1) & 3) % 3;
  w.StartCode(0x00);  // picture header
  w.Put(0, 10);
  w.Put(type, 3);
  w.Put(0xFFFF, 16);
  if (type >= 2) w.Put(0b0111, 4);
  if (type == 3) w.Put(0b0111, 4);
  w.Put(0, 1);
  w.StartCode(0xB5);  // picture coding extension
  w.Put(8, 4);
  w.Put(1 + ((more >> 2) & 7), 4);  // f_code[0][0]
  w.Put(1 + ((more >> 5) & 7), 4);  // f_code[0][1]
  w.Put(type == 3 ? 2 : 15, 4);
  w.Put(type == 3 ? 2 : 15, 4);
  w.Put(0, 2);                       // intra_dc_precision
  w.Put((modes & 0x80) ? 3 : 1 + ((more >> 4) & 1), 2);  // picture_structure
  w.Put(1, 1);                       // top_field_first
  w.Put((modes >> 3) & 1, 1);        // frame_pred_frame_dct
  w.Put((more >> 1) & 1, 1);         // concealment_motion_vectors
  w.Put((modes >> 7) & 1, 1);        // q_scale_type
  w.Put((modes >> 5) & 1, 1);        // intra_vlc_format
  w.Put((modes >> 6) & 1, 1);        // alternate_scan
  w.Put(0, 1);
  w.Put(1, 1);
  w.Put((modes >> 4) & 1, 1);        // progressive_frame
  w.Put(0, 1);
  w.StartCode(0x01);  // first slice; its header follows in the input
  return w.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kestrel::PreviewDecoderState* state = new kestrel::PreviewDecoderState;
  static kestrel::PreviewBitmap bitmap;
  state->frames.bitmapTarget = &bitmap;
  kestrel::BeginDecoding(*state);
  kestrel::Mpeg2PictureDecoder& d = state->decoder;
  if (size >= 3 && (data[0] & 1)) {
    const std::string headers = Headers(data[0], data[1], data[2]);
    kestrel::AppendElementaryStream(d, reinterpret_cast<const uint8_t*>(headers.data()), headers.size());
    data += 3;
    size -= 3;
  }
  kestrel::AppendElementaryStream(d, data, size);
  // Too little data to act on: the decoder compacts and asks for more.
  if (kestrel::DecodeStep(*state) != 0) return 0;
  d.state = kestrel::kDecoderInputExhausted;
  for (int steps = 0; steps < 64; ++steps) {
    if (d.errorCode != 0 || d.state == kestrel::kDecoderPictureComplete) break;
    if (d.writePosition - d.readPosition < 4) break;
    if (kestrel::DecodeStep(*state) != 0) break;
  }
  return 0;
}
