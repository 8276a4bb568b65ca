// Big-endian bit reader over the elementary stream buffer.
//
// A peek loads the 64-bit word at byte (position / 8) and shifts out the
// bits already consumed, so up to 57 bits can be looked at in one load. The
// reader itself has no end test: the buffer it runs over carries
// kBitReaderPadding zero bytes after its last data byte, and the slice and
// header code check the position against the end of the data often enough
// (once per macroblock, once per header loop step) that the reader can
// never get further than that padding.
#pragma once

#include <cstdint>
#include <cstring>

namespace kestrel::mpeg2 {

struct BitReader {
  const uint8_t* data = nullptr;  // start of the buffer
  uint64_t position = 0;          // bits consumed from `data`

  // The next 64 bits, left-aligned (only the top 57 are guaranteed fresh).
  uint64_t Window() const {
    uint64_t word;
    std::memcpy(&word, data + (position >> 3), sizeof word);
    word = __builtin_bswap64(word);
    return word << (position & 7);
  }
  // The next n bits (1 <= n <= 32), right-aligned.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(Window() >> (64 - n)); }
  void Skip(int n) { position += static_cast<uint64_t>(n); }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    position += static_cast<uint64_t>(n);
    return v;
  }
  bool GetFlag() { return Get(1) != 0; }
};

// The next bits of a BitReader held in a register, for the coefficient
// loops: a peek is a shift of `bits` instead of a load at the bit position,
// which takes the memory load off the chain from one code to the next.
// `bits` holds `count` valid bits, left-aligned; the bits below them are
// zero or the stream's own next bits. Refill tops `bits` up to at least 56
// valid bits without a branch, reading whole bytes from `next`.
struct BitCache {
  uint64_t bits = 0;
  uint64_t count = 0;
  const uint8_t* next = nullptr;  // first byte not wholly in `bits`

  explicit BitCache(const BitReader& reader) : next(reader.data + (reader.position >> 3)) {
    Refill();
    Skip(static_cast<int>(reader.position & 7));
  }
  void Refill() {
    uint64_t word;
    std::memcpy(&word, next, sizeof word);
    bits |= __builtin_bswap64(word) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  // The next n bits (1 <= n <= 56 after a refill), right-aligned.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits >> (64 - n)); }
  void Skip(int n) {
    bits <<= n;
    count -= static_cast<uint64_t>(n);
  }
  // Hands the position reached back to `reader`.
  void Store(BitReader& reader) const {
    reader.position = static_cast<uint64_t>(next - reader.data) * 8 - count;
  }
};

}  // namespace kestrel::mpeg2
