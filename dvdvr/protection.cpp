#include "dvdvr/protection.h"

#include "dvdvr/program_stream.h"

namespace kestrel {

int64_t CountScrambledPacks(const uint8_t* bytes, size_t size) {
  int64_t count = 0;
  for (size_t at = 0; at + kSectorBytes <= size; at += kSectorBytes) {
    if (IsScrambledPack(bytes + at)) ++count;
  }
  return count;
}

bool BeginsProtected(const InputFileSet& set, ChunkBuffer& chunk) {
  if (set.fileCount == 0) return false;
  const int64_t got = ReadSectorWindow(set, FilePosition{0, 0}, chunk.data(), ChunkBuffer::kBytes);
  return got > 0 && CountScrambledPacks(chunk.data(), static_cast<size_t>(got)) > 0;
}

}  // namespace kestrel
