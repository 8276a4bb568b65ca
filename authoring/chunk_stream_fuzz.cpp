// Drives the chunk buffer's navigation placeholders and tail keeping with
// arbitrary sectors. The first bytes choose where the output starts, how far
// above it the input lies and how much room the buffer has beyond the input;
// each sector may be shaped as a VOBU start (pack header, system header of a
// chosen length, a media packet) so that most reach the split. The buffer is
// exactly as large as chosen, so any write past it is caught, and the result
// is held against an expansion of the same sectors with room to spare.
#include "authoring/chunk_stream.h"
#include "dvdvr/program_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kestrel::kSectorBytes;

// Gives a sector the fixed fields of a VOBU start followed by a packet of a
// media stream, keeping the fuzzer's bytes everywhere else.
void ShapeVobuStart(uint8_t* sector, uint8_t choice) {
  namespace ph = kestrel::pack_header;
  std::memcpy(sector, kestrel::kPackStartCode, 4);
  sector[ph::kStuffingLength] &= 0xF8;
  std::memcpy(sector + ph::kSystemHeaderStartCode, kestrel::kSystemHeaderStartCode, 4);
  const size_t systemHeaderBytes = 6 + (choice & 0x1F);
  sector[ph::kSystemHeaderLength] = 0;
  sector[ph::kSystemHeaderLength + 1] = static_cast<uint8_t>(systemHeaderBytes);
  uint8_t* pes = sector + ph::kSystemHeaderFixedBytes + systemHeaderBytes;
  pes[0] = 0x00;
  pes[1] = 0x00;
  pes[2] = 0x01;
  static constexpr uint8_t kIds[] = {kestrel::pes_packet::kFirstVideoStream,
                                     kestrel::pes_packet::kFirstAudioStream,
                                     kestrel::pes_packet::kPrivateStream1};
  pes[kestrel::pes_packet::kStreamId] = kIds[(choice >> 5) % 3];
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t out = size_t{data[0]} % 4 * kSectorBytes;
  const size_t reserve = size_t{data[1]} % 16 * kSectorBytes;
  const size_t slack = size_t{data[2]} % 8 * kSectorBytes + data[3] % 3;
  data += 4;
  size -= 4;
  const size_t sectors = std::min<size_t>((size + kSectorBytes - 1) / kSectorBytes, 24);
  const size_t n = sectors * kSectorBytes;
  if (n == 0) return 0;

  std::vector<uint8_t> input(n, 0);
  std::memcpy(input.data(), data, std::min(size, n));
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* sector = input.data() + s * kSectorBytes;
    if (sector[kSectorBytes - 1] & 1) ShapeVobuStart(sector, sector[kSectorBytes - 2]);
  }

  std::vector<uint8_t> buffer(out + reserve + n + slack, 0xA5);
  std::memcpy(buffer.data() + out + reserve, input.data(), n);
  const kestrel::Expansion e = kestrel::InsertNavPlaceholders(buffer, out, reserve, n);

  // Whole sectors in and out, all within the buffer.
  Check(e.inputBytesUsed % kSectorBytes == 0 && e.inputBytesUsed <= n);
  Check(e.outputBytes % kSectorBytes == 0 && out + e.outputBytes <= buffer.size());
  // With room for every insertion the same sectors expand in full; the
  // tight expansion is the same bytes, cut where it stopped.
  std::vector<uint8_t> roomy(2 * n + n, 0);
  std::memcpy(roomy.data() + 2 * n, input.data(), n);
  const kestrel::Expansion full = kestrel::InsertNavPlaceholders(roomy, 0, 2 * n, n);
  Check(full.inputBytesUsed == n);
  Check(e.outputBytes <= full.outputBytes);
  Check(std::memcmp(buffer.data() + out, roomy.data(), e.outputBytes) == 0);
  // Each sector becomes one or two: the output holds between n and 2n bytes.
  Check(full.outputBytes >= n && full.outputBytes <= 2 * n);

  // Keeping the tail from any sector inside the output moves exactly the
  // bytes behind it to the front; anything outside moves nothing.
  kestrel::ChunkStream stream;
  stream.tailBytes = static_cast<int32_t>(out);
  stream.stretchBytes = static_cast<int32_t>(e.outputBytes);
  const size_t total = out + e.outputBytes;
  const size_t from = total == 0 ? 0 : size_t{data[0]} * kSectorBytes % (total + kSectorBytes);
  static kestrel::ChunkBuffer chunk;
  std::memcpy(chunk.data(), buffer.data(), total);
  std::vector<uint8_t> expected(chunk.data() + std::min(from, total), chunk.data() + total);
  const int32_t kept = kestrel::KeepTail(stream, chunk, static_cast<int32_t>(from));
  if (from <= total) {
    Check(kept == static_cast<int32_t>(total - from));
    Check(expected.empty() || std::memcmp(chunk.data(), expected.data(), expected.size()) == 0);
  } else {
    Check(kept == -1);
  }
  return 0;
}
