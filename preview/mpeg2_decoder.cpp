// Buffering and the start-code loop of the preview decoder.
#include "preview/mpeg2_decoder.h"

#include "preview/mpeg2_syntax.h"

#include <algorithm>
#include <cstring>

namespace kestrel {
namespace {

// Offset of the first start code prefix 00 00 01 at or after `from` whose
// start code value lies before `end`, or `end` when there is none.
size_t FindStartCode(const uint8_t* buffer, size_t from, size_t end) {
  if (end < 4) return end;
  const size_t last = end - 4;  // last offset whose value byte is before `end`
  size_t i = from;
  while (i <= last) {
    // Look for the 01 byte; the two bytes before it must be 00.
    const void* hit = std::memchr(buffer + i + 2, 0x01, last + 2 - (i + 2) + 1);
    if (hit == nullptr) return end;
    const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer);
    if (buffer[one - 1] == 0 && buffer[one - 2] == 0) return one - 2;
    i = one - 1;
  }
  return end;
}

}  // namespace

void BeginDecoding(PreviewDecoderState& preview) {
  preview.frames.forwardIndex = 0;
  preview.frames.targetIndex = 1;
  Mpeg2PictureDecoder& d = preview.decoder;
  // The first kDecodeLookAhead bytes read as zero; those past zeroFrom
  // already are.
  std::memset(d.buffer.data(), 0, std::min(d.zeroFrom, kDecodeLookAhead));
  if (d.zeroFrom <= kDecodeLookAhead) d.zeroFrom = 0;
  d.state = kDecoderReading;
  d.readPosition = 0;
  d.writePosition = 0;
  d.errorCode = 0;
  d.pictureCounter = 0;
}

size_t AppendElementaryStream(Mpeg2PictureDecoder& decoder, const uint8_t* bytes, size_t size) {
  const size_t write = std::min(decoder.writePosition, kElementaryStreamBytes);
  const size_t n = std::min(size, kElementaryStreamBytes - write);
  if (n > 0) std::memcpy(decoder.buffer.data() + write, bytes, n);
  decoder.writePosition = write + n;
  decoder.zeroFrom = std::max(decoder.zeroFrom, write + n);
  return n;
}

int DecodeStep(PreviewDecoderState& preview) {
  Mpeg2PictureDecoder& d = preview.decoder;
  uint8_t* buffer = d.buffer.data();
  // Positions set from outside are kept within the data part of the buffer.
  d.writePosition = std::min(d.writePosition, kElementaryStreamBytes);
  d.readPosition = std::min(d.readPosition, d.writePosition);

  for (;;) {
    const size_t unread = d.writePosition - d.readPosition;
    if (unread < kDecodeLookAhead && d.state == kDecoderReading) {
      std::memmove(buffer, buffer + d.readPosition, unread);
      d.readPosition = 0;
      d.writePosition = unread;
      return 0;
    }
    const size_t prefix = FindStartCode(buffer, d.readPosition, d.writePosition);
    if (prefix == d.writePosition) {
      // The last three bytes may begin a prefix whose rest is still to come.
      d.readPosition = std::max(d.readPosition, d.writePosition >= 3 ? d.writePosition - 3 : 0);
      return 0;
    }
    const uint8_t code = buffer[prefix + 3];
    const uint64_t endBit = static_cast<uint64_t>(d.writePosition) * 8;
    mpeg2::BitReader reader{buffer, static_cast<uint64_t>(prefix + 4) * 8};

    if (code == mpeg2::kPictureStartCode) {
      const int completedType = d.picture.pictureCodingType;
      ++d.pictureCounter;
      ConvertPicture(preview.frames, d.pictureCounter, completedType);
      if (d.pictureCounter > 1) {
        // The new picture's start code stays unread.
        d.readPosition = prefix;
        d.state = kDecoderPictureComplete;
        return 0;
      }
      d.macroblockAddress = 0;
      mpeg2::ParsePictureHeader(d, reader, endBit);
      StartPicture(preview.frames, d.picture.pictureCodingType, d.sequence.horizontalSizeValue,
                   d.mbColumns == 0 ? 0 : d.sequence.verticalSizeValue);
    } else if (code >= mpeg2::kSliceStartCodeFirst && code <= mpeg2::kSliceStartCodeLast) {
      mpeg2::DecodeSlice(preview, reader, endBit);
    } else if (code == mpeg2::kSequenceHeaderCode) {
      const int error = mpeg2::ParseSequenceHeader(d, reader);
      if (error != 0) {
        d.errorCode = error;
        d.readPosition = prefix + 4;
        return 1;
      }
    } else if (code == mpeg2::kExtensionStartCode) {
      mpeg2::ParseExtension(d, reader);
    } else if (code == mpeg2::kGroupStartCode) {
      mpeg2::ParseGroupOfPicturesHeader(d, reader);
    }
    // Slices are scanned again for the next start code, which the
    // standard keeps out of slice data.
    d.readPosition = prefix + 4;
  }
}

}  // namespace kestrel
