/*
 * Presents a recording that lies in several numbered files, or in scattered runs of blocks inside
 * a UDF image, as one run of sectors. OpenInputFileSet fills the parallel arrays of the set, where
 * one slot index describes one piece, and the reading functions take that set as const and turn a
 * sector position into an opened, positioned handle. The flag fromUdfImage decides how pieces
 * join: with it, reads stop at fileBytes and go straight on into the next piece; without it, a
 * file is read to its present end and the next one is placed by the rounded sector counts.
 */
#include "dvdvr/input_file_set.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dvdvr/udf_image.h"
#include "platform/files.h"

namespace kestrel {
namespace {

// The byte held back stays zero, because the set is cleared before a path is copied in, and so
// ends the string that data() hands to the platform calls.
constexpr size_t kLastCharacterRoom = kPathBytes - 1;  // at most 259 characters

size_t NameLength(const PathBuffer& name) { return PathText(name).size(); }

// Records one file of the set when it exists; false when the series ends here.
bool AddFile(InputFileSet& set, int slot) {
  // The caller must have put the name into the slot already. On failure the name stays there, but
  // fileCount does not cover it.
  auto entry = platform::LookUpPath(set.fileNames[slot].data());
  // A folder of that name is no file of a recording.
  if (!entry || entry->IsFolder()) return false;
  int32_t count = RoundedSectorCount(entry->size);
  set.sectorCounts[slot] = count;
  set.fileBytes[slot] = entry->size;
  // Each count can be as large as an int32_t holds, so the sum is formed in 64 bits and clamped
  // before it is stored.
  int64_t total = int64_t{set.totalSectors} + count;
  set.totalSectors = total > std::numeric_limits<int32_t>::max()
                         ? std::numeric_limits<int32_t>::max()
                         : static_cast<int32_t>(total);
  ++set.fileCount;
  return true;
}

// The pieces of the VRO inside a UDF image or drive; false when `path` holds none.
bool AddUdfPieces(InputFileSet& set, const char* path) {
  const std::optional<UdfRecordingFiles> found = FindUdfRecording(path);
  if (!found) return false;
  // Answering true with fileCount still 0 keeps OpenInputFileSet from falling back to reading the
  // whole image as a plain file.
  if (found->movie.size() > size_t{kInputPieceSlots}) return true;  // no set: too fragmented
  int64_t total = 0;
  for (size_t i = 0; i < found->movie.size(); ++i) {
    set.fileNames[i] = set.fileNames[0];
    set.fileOffsets[i] = found->movie[i].offset;
    set.fileBytes[i] = found->movie[i].bytes;
    set.sectorCounts[i] = RoundedSectorCount(found->movie[i].bytes);
    total += set.sectorCounts[i];
  }
  set.fileCount = static_cast<int32_t>(found->movie.size());
  set.totalSectors = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
  set.fromUdfImage = true;
  return true;
}

}  // namespace

platform::FileHandle OpenPieceAt(const InputFileSet& set, int piece, uint64_t byteInPiece) {
  if (piece < 0 || piece >= set.fileCount) return platform::kInvalidHandle;
  const platform::FileHandle file = platform::RawOpen(set.fileNames[piece].data(), "rb");
  if (file == platform::kInvalidHandle) return file;
  // The position is relative to the piece: byte 2048 of a piece that begins at offset 6144 is byte
  // 8192 of the file. The caller owns the returned handle; after a failed seek it is closed here,
  // since the caller never sees it.
  if (platform::RawSeekTo(file, set.fileOffsets[piece] + byteInPiece) != 0) {
    platform::RawClose(file);
    return platform::kInvalidHandle;
  }
  return file;
}

size_t PieceReadLimit(const InputFileSet& set, int piece, uint64_t byteInPiece, size_t wanted) {
  if (!set.fromUdfImage || piece < 0 || piece >= set.fileCount) return wanted;
  const uint64_t bytes = set.fileBytes[piece];
  // For a piece of 5120 bytes and 4096 wanted, position 4096 gives 1024 and position 5120 gives 0.
  // Taking the minimum in 64 bits first keeps the result within `wanted`, so the cast loses
  // nothing.
  return byteInPiece >= bytes ? 0 : static_cast<size_t>(std::min<uint64_t>(wanted, bytes - byteInPiece));
}

size_t ReadThroughPieces(const InputFileSet& set, platform::FileHandle& file, int& piece, uint64_t& pieceByte,
                         uint8_t* to, size_t length) {
  size_t total = 0;
  for (;;) {
    const size_t limit = PieceReadLimit(set, piece, pieceByte, length - total);
    const size_t got = limit == 0 ? 0 : platform::RawRead(to + total, 1, limit, file);
    pieceByte += got;
    total += got;
    // A read shorter than its limit ends the whole read, even with pieces left: bytes of the next
    // piece placed after a gap would stand at the wrong position.
    if (total == length || !set.fromUdfImage || got < limit || piece + 1 >= set.fileCount) return total;
    // The next piece is opened before the current one is closed, so that on failure the caller
    // still holds an open handle that agrees with `piece` and `pieceByte`.
    const platform::FileHandle next = OpenPieceAt(set, piece + 1, 0);
    if (next == platform::kInvalidHandle) return total;
    platform::RawClose(file);
    file = next;
    piece += 1;
    pieceByte = 0;
  }
}

int32_t RoundedSectorCount(uint64_t bytes) {
  // size / 2048 + 0.5, truncated: a half sector rounds up.
  uint64_t sectors = bytes / kSectorBytes + (bytes % kSectorBytes >= kSectorBytes / 2 ? 1 : 0);
  if (sectors > uint64_t{std::numeric_limits<int32_t>::max()}) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(sectors);
}

// Changes the name in place, so callers that need the old one pass a copy. A 9 is refused because
// the character after it is a colon, not a digit.
bool NextFileName(PathBuffer& name) {
  size_t length = NameLength(name);
  if (length == 0) return false;
  char& last = name[length - 1];
  if (last < '1' || last > '8') return false;
  ++last;
  return true;
}

std::string NameAfterTheLastPiece(const InputFileSet& set) {
  if (set.fileCount < 2 || set.fromUdfImage) return "";
  const std::string last(PathText(set.fileNames[static_cast<size_t>(set.fileCount - 1)]));
  size_t digits = last.size();
  while (digits > 0 && last[digits - 1] >= '0' && last[digits - 1] <= '9') --digits;
  if (digits == last.size() || last.back() != '9') return "";
  // The number the name ends in, one higher.
  std::string number = last.substr(digits);
  // Nines turn to zero from the right until a digit can take the carry: 09 becomes 10 with the
  // same length, while a lone 9 becomes 0 and gets a 1 put in front.
  size_t i = number.size();
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  if (i == 0) {
    number.insert(number.begin(), '1');
  } else {
    number[i - 1] = static_cast<char>(number[i - 1] + 1);
  }
  return last.substr(0, digits) + number;
}

std::string FollowingFileBeside(std::string_view path) {
  PathBuffer next{};
  if (!SetPath(next, path) || !NextFileName(next)) return "";
  std::string following(PathText(next));
  return platform::PathExists(following.c_str()) ? following : "";
}

std::string PieceBeyondTheLastBeside(const InputFileSet& set) {
  std::string next = NameAfterTheLastPiece(set);
  return !next.empty() && platform::PathExists(next.c_str()) ? next : "";
}

int OpenInputFileSet(InputFileSet& set, const char* path, const ConversionSettings& settings) {
  set = InputFileSet{};
  size_t length = path ? std::strlen(path) : 0;
  // A path that does not fit its field would name another file once cut: no set.
  if (length == 0 || length > kLastCharacterRoom) return 0;
  std::memcpy(set.fileNames[0].data(), path, length);
  char c = path[length - 1];
  // The path must be in slot 0 by now, since AddUdfPieces copies it to every piece. The content is
  // looked at before the name, so an image whose name ends in a digit is not taken for the start
  // of a series.
  if (settings.fromDiscImage != 1 && AddUdfPieces(set, path)) return 0;

  if (c >= '1' && c <= '9' && settings.readFollowingFiles == 1) {
    // A name ending in 7 tries 7, 8 and 9; one ending in 1 gets to i = 8 at most, which is nine
    // files. The first missing number ends the series, even if later ones exist.
    for (int i = 0; c + i <= '9' && i < kInputFileSlots; ++i) {
      if (i > 0) {
        set.fileNames[i] = set.fileNames[0];
        set.fileNames[i][length - 1] = static_cast<char>(c + i);
      }
      if (!AddFile(set, i)) break;
    }
  } else {
    AddFile(set, 0);
  }
  return 0;
}

FilePosition MapAbsoluteSector(const InputFileSet& set, int32_t absoluteSector) {
  FilePosition position{0, absoluteSector};
  // Without this a negative sector would pass the loop untouched and come back as a position in
  // file 0.
  if (absoluteSector < 0) return FilePosition{set.fileCount, 0};
  // With counts 3, 5 and 2, sector 7 leaves file 0 as 4 and stops in file 1, giving {1, 4}.
  // Comparing with >= also steps over files that count no sectors.
  while (position.file < set.fileCount && position.sector >= set.sectorCounts[position.file]) {
    position.sector -= set.sectorCounts[position.file];
    ++position.file;
  }
  return position;
}

int32_t AbsoluteSector(const InputFileSet& set, FilePosition position) {
  int64_t sector = position.sector;
  for (int i = 0; i < position.file && i < kInputFileSlots; ++i) sector += set.sectorCounts[i];
  if (sector > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(sector);
}

int64_t ReadSectorWindow(const InputFileSet& set, FilePosition start, uint8_t* window,
                         size_t length) {
  OpenSetPiece open;
  return ReadSectorWindow(set, start, window, length, open);
}

int64_t ReadSectorWindow(const InputFileSet& set, FilePosition start, uint8_t* window, size_t length,
                         OpenSetPiece& open) {
  if (start.file < 0 || start.file >= set.fileCount || start.sector < 0) return -1;
  const uint64_t byte = uint64_t(start.sector) * kSectorBytes;
  // The open piece is reused only when both piece and byte match. Nothing in `open` tells which
  // set it belongs to, so one OpenSetPiece must stay with one set.
  if (open.file == platform::kInvalidHandle || open.piece != start.file || open.pieceByte != byte) {
    open.Close();
    open.file = OpenPieceAt(set, start.file, byte);
    if (open.file == platform::kInvalidHandle) return -1;
    platform::RawReadOnlyWhatIsAsked(open.file);
    open.piece = start.file;
    open.pieceByte = byte;
  }
  const int before = open.piece;
  size_t got = ReadThroughPieces(set, open.file, open.piece, open.pieceByte, window, length);
  // The setting belongs to a handle, and ReadThroughPieces has replaced the handle, so it is made
  // again.
  if (open.piece != before) platform::RawReadOnlyWhatIsAsked(open.file);  // the next piece of a disc image
  // The pieces of a disc image were read on as one file.
  if (set.fromUdfImage) return int64_t(got);
  if (got >= length || start.file + 1 >= set.fileCount) return int64_t(got);

  // The following file begins where the set's sector count says this one
  // ends. A file whose size is not whole sectors is counted rounded; the
  // bytes of a partial last sector that fall short of the count read as zero.
  int64_t joinCount = int64_t{set.sectorCounts[start.file]} - start.sector;
  if (joinCount < 0) joinCount = 0;
  uint64_t join = uint64_t(joinCount) * kSectorBytes;
  if (join >= length) return int64_t(got);
  // Less than the counted sectors came: the file lost data since the set was
  // built, and the window ends with what it still holds.
  if (got + kSectorBytes <= join) return int64_t(got);

  // Take a first file of 11364 bytes, counted as 6 sectors, and a window of 3 sectors from sector
  // 4: 3172 bytes come, the join is at 4096, the gap of 924 bytes is zeroed and the following file
  // supplies the last 2048. Where the count was rounded down, `got` lies beyond the join and the
  // following file overwrites that tail.
  const std::optional<size_t> more = ReadFollowingFileStart(set, start.file, window, join, length);
  if (!more) return int64_t(got);
  if (got < join) std::memset(window + got, 0, join - got);
  return int64_t(join + *more);
}

void ReadAheadInPiece(const InputFileSet& set, const OpenSetPiece& open, uint64_t bytes) {
  if (open.file == platform::kInvalidHandle || open.piece < 0 || open.piece >= set.fileCount) return;
  const uint64_t reach = PieceReadLimit(set, open.piece, open.pieceByte, static_cast<size_t>(bytes));
  platform::RawReadAheadAt(open.file, set.fileOffsets[static_cast<size_t>(open.piece)] + open.pieceByte, reach);
}

std::optional<size_t> ReadFollowingFileStart(const InputFileSet& set, int file, uint8_t* window, size_t at,
                                             size_t length) {
  // Refusing `at` beyond `length` keeps the subtraction below from wrapping to a huge size. An
  // opened file that gives no bytes returns 0, which callers can tell from no file at all.
  if (file < 0 || file + 1 >= set.fileCount || at > length) return std::nullopt;
  const platform::FileHandle next = OpenPieceAt(set, file + 1, 0);
  if (next == platform::kInvalidHandle) return std::nullopt;
  const size_t got = platform::RawRead(window + at, 1, PieceReadLimit(set, file + 1, 0, length - at), next);
  platform::RawClose(next);
  return got;
}

size_t ReadOnIntoFollowingFile(const InputFileSet& set, int file, uint8_t* window, size_t filled,
                               size_t length) {
  const size_t boundary = WholeSectorBytes(filled);
  // With 5000 bytes filled the boundary is 4096, and the 904 bytes after it are given up even when
  // no following file can be opened.
  return boundary + ReadFollowingFileStart(set, file, window, boundary, length).value_or(0);
}

InputFileSet RestrictToSectorRuns(const InputFileSet& set, const std::vector<SectorRun>& runs) {
  InputFileSet out;
  for (const SectorRun& run : runs) {
    int64_t at = std::max<int64_t>(run.first, 0);
    // The end is taken from the unclipped start, so a run of 5 sectors from -2 covers sectors 0 to
    // 2.
    const int64_t end = std::min<int64_t>(int64_t{run.first} + run.count, set.totalSectors);
    while (at < end) {
      const FilePosition p = MapAbsoluteSector(set, static_cast<int32_t>(at));
      if (p.file >= set.fileCount || out.fileCount >= kInputPieceSlots) return InputFileSet{};
      // Over pieces of 3, 4 and 3 sectors, a run of 5 from sector 5 gives 2 sectors of the second
      // piece, then 3 of the third. The mapped sector is below its piece's count, so this is at
      // least 1 and the loop moves on.
      const int32_t inPiece = std::min<int64_t>(end - at, set.sectorCounts[p.file] - p.sector);
      const uint64_t byte = uint64_t(p.sector) * kSectorBytes;
      const size_t slot = static_cast<size_t>(out.fileCount);
      out.fileNames[slot] = set.fileNames[p.file];
      // Adding to the piece's own offset lets a set that is already restricted, or that lies in an
      // image, be restricted again.
      out.fileOffsets[slot] = set.fileOffsets[p.file] + byte;
      // A file's last sector may be short (its count is rounded).
      const uint64_t left = set.fileBytes[p.file] > byte ? set.fileBytes[p.file] - byte : 0;
      out.fileBytes[slot] = std::min<uint64_t>(uint64_t(inPiece) * kSectorBytes, left);
      out.sectorCounts[slot] = inPiece;
      out.fileCount += 1;
      out.totalSectors += inPiece;
      at += inPiece;
    }
  }
  // Every piece is read to its own end and no further, as a disc image's are.
  out.fromUdfImage = out.fileCount > 0;
  return out;
}

bool PiecesHoldWholeSectors(const InputFileSet& set) {
  // The last piece is not looked at, as nothing follows it that could be displaced; a set of one
  // piece or none therefore passes.
  for (int piece = 0; piece + 1 < set.fileCount; ++piece) {
    if (set.fileBytes[static_cast<size_t>(piece)] % kSectorBytes != 0) return false;
  }
  return true;
}

std::optional<std::vector<int32_t>> VobuStartSectors(const InputFileSet& set, const std::vector<int64_t>& indices,
                                                     ChunkBuffer& chunk) {
  std::vector<int32_t> sectors(indices.size(), -1);
  size_t next = 0;
  int64_t vobu = 0;
  int32_t absolute = 0;
  for (int piece = 0; piece < set.fileCount && next < indices.size(); ++piece) {
    platform::FileHandle file = OpenPieceAt(set, piece, 0);
    if (file == platform::kInvalidHandle) return std::nullopt;
    uint64_t byte = 0;
    for (;;) {
      const size_t limit = PieceReadLimit(set, piece, byte, ChunkBuffer::kBytes);
      const size_t got = limit == 0 ? 0 : platform::RawRead(chunk.data(), 1, limit, file);
      // The chunk size has to be whole sectors: bytes after the last whole sector are skipped
      // while `byte` moves on by all of `got`, so the next read would otherwise begin inside a
      // sector.
      const size_t whole = WholeSectorBytes(got);
      for (size_t at = 0; at < whole && next < indices.size(); at += kSectorBytes, ++absolute) {
        // Sectors that start no VOBU still advance `absolute` through the loop header. An index
        // given twice gets the same sector both times, because the inner loop uses up all equal
        // entries.
        if (!IsVobuStart(chunk.data() + at)) continue;
        while (next < indices.size() && indices[next] == vobu) sectors[next++] = absolute;
        vobu += 1;
      }
      byte += got;
      if (got < limit || limit == 0 || next >= indices.size()) break;
    }
    platform::RawClose(file);
    // The pieces' sector counts place the next piece, whatever this one held.
    absolute = 0;
    // A piece of 5120 bytes counts as 3 sectors but only 2 whole ones are scanned; summing the
    // counts lets the next piece begin at 3 instead of 2.
    for (int p = 0; p <= piece; ++p) absolute += set.sectorCounts[p];
  }
  return sectors;
}

}  // namespace kestrel
