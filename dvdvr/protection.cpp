#include "dvdvr/protection.h"

#include <chrono>

#include "dvdvr/program_stream.h"

namespace kestrel {

int64_t CountScrambledPacks(const uint8_t* bytes, size_t size) {
  int64_t count = 0;
  for (size_t at = 0; at + kSectorBytes <= size; at += kSectorBytes) {
    if (IsScrambledPack(bytes + at)) ++count;
  }
  return count;
}

bool BeginsProtected(const InputFileSet& set, ChunkBuffer& chunk, const platform::WaitStep& betweenReads) {
  if (set.fileCount == 0) return false;
  constexpr size_t kPieceBytes = kSlowDrivePieceBytes;
  constexpr int32_t kPieceSectors = static_cast<int32_t>(kPieceBytes / kSectorBytes);
  constexpr int32_t kWindowSectors = static_cast<int32_t>(ChunkBuffer::kSectors);
  // One open file for all the pieces, which reads no more than each asks.
  OpenSetPiece open;
  const auto began = std::chrono::steady_clock::now();
  bool askedAhead = false;
  for (int32_t sector = 0; sector < kWindowSectors; sector += kPieceSectors) {
    if (betweenReads && !betweenReads()) return false;
    uint8_t* piece = chunk.data() + size_t(sector) * kSectorBytes;
    const int64_t got = ReadSectorWindow(set, MapAbsoluteSector(set, sector), piece, kPieceBytes, open);
    if (got > 0 && CountScrambledPacks(piece, static_cast<size_t>(got)) > 0) return true;
    if (got < static_cast<int64_t>(kPieceBytes)) return false;
    const uint64_t read = uint64_t(sector + kPieceSectors) * kSectorBytes;
    if (!askedAhead && read >= kFirstLookMeasuredBytes) {
      askedAhead = true;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      if (static_cast<double>(read) >= platform::kSlowDriveBytesPerSecond * seconds) {
        ReadAheadInPiece(set, open, ChunkBuffer::kBytes - read);
      }
    }
  }
  return false;
}

}  // namespace kestrel
