// The recording as one run of 2048-byte sectors over up to nine numbered
// files, the VOBU locator on it, the opening of a cut range for a
// conversion, and the extraction of pack sectors from a disc image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/program_stream.h"
#include "platform/files.h"

namespace kestrel {
namespace platform { class UserInterface; }

inline constexpr int kInputFileSlots = 10;
inline constexpr int kMaxInputFiles = 9;
// A VRO inside a UDF disc image is read as the runs of image blocks it
// occupies, each a piece of the set: a file system fragments a file.
inline constexpr int kInputPieceSlots = 128;

struct InputFileSet {
  std::array<PathBuffer, kInputPieceSlots> fileNames{};
  std::array<int32_t, kInputPieceSlots> sectorCounts{};
  // Byte sizes of the files when the set was built: a file that ends before
  // its size was cut short while it was read, which is a read failure. For
  // a piece of a disc image, the bytes of the piece.
  std::array<uint64_t, kInputPieceSlots> fileBytes{};
  // Where each piece begins in its file: 0 for a file of its own, the byte
  // offset of the run of blocks for a piece of a UDF disc image.
  std::array<uint64_t, kInputPieceSlots> fileOffsets{};
  int32_t fileCount = 0;
  int32_t totalSectors = 0;
  // The pieces are VR_MOVIE.VRO inside the UDF disc image (or drive)
  // fileNames[0]: every read of a piece ends where the piece ends.
  bool fromUdfImage = false;
};

// A sector position inside one file of the set.
struct FilePosition {
  int32_t file = 0;
  int32_t sector = 0;
};

// Maps an absolute sector to (file, sector in file); at or beyond the total
// the file index equals the file count. A negative sector names no sector of
// the set either and maps to the file count as well.
FilePosition MapAbsoluteSector(const InputFileSet& set, int32_t absoluteSector);
int32_t AbsoluteSector(const InputFileSet& set, FilePosition position);

// Reads up to `length` bytes of the set from `start` into `window` in one
// read, topped up from the start of the following file (only that one) when
// the start's file ends first. The top-up lands where the following file
// begins by the set's sector counts, so window sector i is always absolute
// sector start + i. Returns the bytes in the window, or -1 when the start's
// file could not be opened or positioned (a following file that cannot be
// opened only shortens the window).
int64_t ReadSectorWindow(const InputFileSet& set, FilePosition start, uint8_t* window,
                         size_t length);

// The piece of the set a run of window reads keeps open: a window that
// begins where the last one ended is read on through the same open file
// instead of a file opened anew. The system reads no more of it than each
// window asks for (a read-ahead would hold up the next small piece on a
// slow drive); a caller that knows the drive is fast asks for more itself
// (ReadAheadInPiece). Closed when it goes away.
struct OpenSetPiece {
  platform::FileHandle file = platform::kInvalidHandle;
  int piece = 0;
  uint64_t pieceByte = 0;  // where in the piece the next read of `file` begins
  OpenSetPiece() = default;
  OpenSetPiece(const OpenSetPiece&) = delete;
  OpenSetPiece& operator=(const OpenSetPiece&) = delete;
  ~OpenSetPiece() { Close(); }
  void Close() {
    if (file != platform::kInvalidHandle) platform::RawClose(file);
    file = platform::kInvalidHandle;
  }
};

// ReadSectorWindow through `open`: it goes on with the open piece when the
// window begins where that one's handle is, and leaves the handle open
// where the read of the start's file ended. The same bytes as above.
int64_t ReadSectorWindow(const InputFileSet& set, FilePosition start, uint8_t* window, size_t length,
                         OpenSetPiece& open);

// Asks the system to read up to `bytes` of the open piece from where its
// handle is into its cache, without waiting (no further than the piece
// reaches in a disc image).
void ReadAheadInPiece(const InputFileSet& set, const OpenSetPiece& open, uint64_t bytes);

// The piece in which the looks at the input before and at the start of a
// conversion read it, with the window's messages handled between pieces: an
// optical drive (about 10 MB/s) gives it in about 13 ms, so that the window
// answers well within 50 ms even when the machine is busy.
inline constexpr size_t kSlowDrivePieceBytes = size_t{128} << 10;

// Reads the start of the file that follows file `file` of the set into
// `window` from byte `at`, up to byte `length`. Returns the bytes read, or
// nothing when there is no following file or it cannot be opened.
std::optional<size_t> ReadFollowingFileStart(const InputFileSet& set, int file, uint8_t* window, size_t at,
                                             size_t length);

// Reads on into the following file after a read of file `file` ended with
// `filled` bytes in `window`: the following file begins on a sector
// boundary of the window (a partial last sector is dropped) and fills it up
// to `length`. Returns the bytes now in the window.
size_t ReadOnIntoFollowingFile(const InputFileSet& set, int file, uint8_t* window, size_t filled,
                               size_t length);

// Opens piece `piece` of the set positioned at byte `byteInPiece` of it
// (the file itself for a file of its own); the invalid handle when it
// cannot be opened or positioned.
platform::FileHandle OpenPieceAt(const InputFileSet& set, int piece, uint64_t byteInPiece);

// How many bytes a read from byte `byteInPiece` of piece `piece` may take:
// the rest of a piece of a disc image, or `wanted` for a file of its own
// (which is read to its end as it is now).
size_t PieceReadLimit(const InputFileSet& set, int piece, uint64_t byteInPiece, size_t wanted);

// Reads up to `length` bytes into `to` from `file`, which is open at byte
// `pieceByte` of piece `piece`. The pieces of a UDF disc image are one file:
// the read goes on through the following pieces, whose handle then replaces
// `file` (and `piece`, `pieceByte` follow). A file of its own is read as
// RawRead reads it. Returns the bytes read.
size_t ReadThroughPieces(const InputFileSet& set, platform::FileHandle& file, int& piece, uint64_t& pieceByte,
                         uint8_t* to, size_t length);

// Sectors of a file of `bytes` bytes: rounded to the nearest whole sector.
int32_t RoundedSectorCount(uint64_t bytes);

// Following-file rule: a last character 1..8 is raised by one (true);
// otherwise the name stays and there is no following file (false).
bool NextFileName(PathBuffer& name);

// The name the piece after the set's last one has where its number goes on
// past 9 (VR_MOVIE.VRO09 -> VR_MOVIE.VRO10, DISC.I09 -> DISC.I10), which the
// following-file rule does not reach; empty when the set holds one file, is
// a UDF image's, or its last name does not end in 9. Whether such a file is
// there is for the caller to look.
std::string NameAfterTheLastPiece(const InputFileSet& set);

// The following file of `path` (by the following-file rule) when one lies
// beside it; empty otherwise.
std::string FollowingFileBeside(std::string_view path);

// The piece after the set's last one (NameAfterTheLastPiece) when one lies
// beside it; empty otherwise.
std::string PieceBeyondTheLastBeside(const InputFileSet& set);


// Rebuilds the set from `path`; always 0 (file count 0 when the first file is
// missing). A UDF disc image or drive (found by its content, whatever its
// name; not with fromDiscImage, whose pieces are read whole) gives the
// pieces of its DVD_RTAV/VR_MOVIE.VRO; one fragmented into more pieces than
// the set holds gives an empty set.
int OpenInputFileSet(InputFileSet& set, const char* path, const ConversionSettings& settings);

// The set that reads only `runs` of `set` (in order, not overlapping; each
// clipped to the set): one piece for every part of a run that lies in one
// piece of `set`, read to its end like a piece of a disc image. An empty set
// when the runs hold no sector or need more pieces than the set holds.
InputFileSet RestrictToSectorRuns(const InputFileSet& set, const std::vector<SectorRun>& runs);

// Whether every piece of the set but the last holds whole sectors, so that
// a reading of the pieces one after the other meets each sector of the set
// at its own place (a cut-off last sector is not read, and the next piece
// would come a sector early).
bool PiecesHoldWholeSectors(const InputFileSet& set);

// The absolute sectors of the VOBU starts of the set whose indices (counted
// from 0 over all the VOBU starts of the set, in order) are given in
// ascending order; -1 for an index past the last. Reads the whole set
// through `chunk`; nothing when a piece cannot be read.
std::optional<std::vector<int32_t>> VobuStartSectors(const InputFileSet& set, const std::vector<int64_t>& indices,
                                                     ChunkBuffer& chunk);

// The grab buffer of the frame grabber, into which the locator preloads the
// bytes from a located VOBU start to the end of its window, and the trim
// dialog's two positions that the locator sets.
struct VobuLocatorState {
  static constexpr size_t kWindowBytes = 2097152;  // 2 MiB
  // The grab buffer has room for one full window plus padding that lets a
  // bit reader look a few bytes past the data without leaving the buffer.
  static constexpr size_t kGrabPadding = 64;
  // Made by the first window read (GrabBuffer): a conversion never takes it.
  std::unique_ptr<uint8_t[]> grabBuffer;
  int32_t preloadCount = 0;
  int32_t startPosition = 0;  // trim dialog's start position (absolute sector)
  int32_t endPosition = 0;    // trim dialog's end position
};

// The grab buffer, made (zeroed) on first use.
inline uint8_t* GrabBuffer(VobuLocatorState& state) {
  if (!state.grabBuffer) {
    state.grabBuffer = std::make_unique<uint8_t[]>(VobuLocatorState::kWindowBytes + VobuLocatorState::kGrabPadding);
  }
  return state.grabBuffer.get();
}

enum LocatorEnd : int { LocateStart = 0, LocateEnd = 1 };

// 0 found; 1 a file could not be opened or positioned (and for
// LocateNextVobu, s + 1 beyond the set); 2 no VOBU start in the window.
// On success `continuation` is where the bytes after the preload begin.
int LocateVobuAtOrAfter(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                        FilePosition& continuation);
int LocatePreviousVobu(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                       FilePosition& continuation);
int LocateNextVobu(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                   FilePosition& continuation);

// Opens the input for a conversion at its first sector; with a cut range the
// range is widened to whole VOBUs and progress.sectorsToConvert replaced.
// `name` receives the first file's name. Invalid handle on failure.
// `opened`, when given, receives the piece and sector the handle is at. The
// range's ends are looked for in small reads with `betweenReads` run between
// them; its false stops the search (a failure: the run is being stopped).
platform::FileHandle OpenConversionRange(const InputFileSet& set, const ConversionSettings& settings,
                                         ConversionProgress& progress, ChunkBuffer& chunk,
                                         PathBuffer& name, FilePosition* opened = nullptr,
                                         const platform::WaitStep& betweenReads = {});

// How a read of the input for a conversion ended: with all that was asked,
// at the end of the file, at a read error, or early because the user asked
// the run to stop. Only EndOfFile means that the file has no more data.
enum class InputReadEnd { Filled, EndOfFile, Failed, Aborted };

// Reads a disc image, keeping only pack sectors; returns the bytes placed.
// `end`, when given, says why fewer bytes than wanted were placed. With a
// `reader` the image is read through it, ahead of the caller, and a read
// that waits for the disk lets the waiting messages through (a stop ends it).
size_t ReadPackSectors(uint8_t* buffer, size_t wanted, platform::FileHandle handle,
                       ConversionProgress& progress, platform::UserInterface& ui,
                       InputReadEnd* end = nullptr, platform::ReadAheadReader* reader = nullptr);

}  // namespace kestrel
