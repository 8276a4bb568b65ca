// Opening the input for a conversion: the whole recording, or a cut range
// widened to whole VOBUs.
#include <algorithm>
#include <cstring>

#include "dvdvr/input_file_set.h"

namespace kestrel {
namespace {

constexpr int32_t kNotFound = -1;

// Index of the first VOBU start among window sectors first .. sectors - 1.
int32_t FirstVobuStart(const uint8_t* window, int32_t first, int32_t sectors) {
  for (int32_t i = first; i < sectors; ++i) {
    if (IsVobuStart(window + size_t(i) * kSectorBytes)) return i;
  }
  return kNotFound;
}

// Reads the scan window (up to 16 MiB) at absolute sector `start` into the
// chunk buffer until it holds a VOBU start at an index from `first` on; the
// whole sectors read, or -1 when the file failed. It reads in pieces a slow
// drive gives in a few tens of milliseconds, running `betweenReads` between
// them, and stops at the piece that holds the VOBU start: the search finds
// what it would find in the whole window.
int32_t ReadScanWindow(const InputFileSet& set, ChunkBuffer& chunk, int32_t start, int32_t first,
                       const platform::WaitStep& betweenReads) {
  constexpr int32_t kPieceSectors = static_cast<int32_t>(kSlowDrivePieceBytes / kSectorBytes);
  constexpr int32_t kWindowSectors = static_cast<int32_t>(ChunkBuffer::kSectors);
  int32_t sectors = 0;
  OpenSetPiece open;  // one open file for the pieces, not one each
  while (sectors < kWindowSectors) {
    if (sectors > 0 && betweenReads && !betweenReads()) return -1;
    FilePosition position = MapAbsoluteSector(set, start + sectors);
    const int64_t got = ReadSectorWindow(set, position, chunk.data() + size_t(sectors) * kSectorBytes,
                                         size_t{kPieceSectors} * kSectorBytes, open);
    if (got < 0) return sectors > 0 ? sectors : -1;
    const int32_t piece = static_cast<int32_t>(got / int64_t{kSectorBytes});
    const int32_t searchFrom = std::max(first, sectors);
    sectors += piece;
    if (FirstVobuStart(chunk.data(), searchFrom, sectors) != kNotFound || piece < kPieceSectors) break;
  }
  return sectors;
}

}  // namespace

platform::FileHandle OpenConversionRange(const InputFileSet& set,
                                         const ConversionSettings& settings,
                                         ConversionProgress& progress, ChunkBuffer& chunk,
                                         PathBuffer& name, FilePosition* opened,
                                         const platform::WaitStep& betweenReads) {
  // An empty set (the input is missing, or names a folder) has nothing to open.
  if (set.fileCount == 0) return platform::kInvalidHandle;
  if (settings.trimEnabled != 1) {
    name = set.fileNames[0];
    if (opened) *opened = FilePosition{0, 0};
    return OpenPieceAt(set, 0, 0);
  }

  int32_t lo = std::min(settings.trimStartSector, settings.trimEndSector);
  int32_t hi = std::max(settings.trimStartSector, settings.trimEndSector);
  // Ends outside the set (a negative one comes only from an edited settings
  // file) make the range invalid; an end beyond the set is clipped.
  if (lo < 0 || lo >= set.totalSectors) return platform::kInvalidHandle;
  if (hi >= set.totalSectors) hi = set.totalSectors - 1;

  // The end widens to the last sector before the next VOBU start.
  int32_t sectors = ReadScanWindow(set, chunk, hi, 1, betweenReads);
  if (sectors < 0) return platform::kInvalidHandle;
  int32_t next = FirstVobuStart(chunk.data(), 1, sectors);
  if (next != kNotFound) {
    hi += next - 1;
  } else if (sectors > 0) {
    hi += sectors - 1;
  }

  // The start moves to the first VOBU start at or after it.
  sectors = ReadScanWindow(set, chunk, lo, 0, betweenReads);
  if (sectors < 0) return platform::kInvalidHandle;
  int32_t first = FirstVobuStart(chunk.data(), 0, sectors);
  if (first == kNotFound) return platform::kInvalidHandle;
  lo += first;
  // No VOBU starts inside the range: nothing to convert.
  if (lo > hi) return platform::kInvalidHandle;

  progress.sectorsToConvert = hi - lo + 1;

  // The name is that of the file the handle reads, which the conversion
  // follows on from with NextFileName.
  FilePosition start = MapAbsoluteSector(set, lo);
  if (start.file >= set.fileCount) return platform::kInvalidHandle;
  platform::FileHandle file = OpenPieceAt(set, start.file, uint64_t(start.sector) * kSectorBytes);
  if (file == platform::kInvalidHandle) return file;
  name = set.fileNames[start.file];
  if (opened) *opened = start;
  return file;
}

}  // namespace kestrel
