// The stream's way through the 16 MiB chunk buffer: filling it stretch by
// stretch from the input (plainly or through the disc-image filter, up to the
// end of a cut range, on into following input files), making room for a
// navigation pack in front of every VOBU start of a stream that has none,
// keeping the unfinished end of a stretch for the next one, and parking that
// end in the work file while the buffer is lent to the pointer pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "platform/files.h"

namespace kestrel {
namespace platform { class UserInterface; }

// Room kept between the kept tail and a new read when VOBU starts need
// placeholders: the expansion writes from the tail's end upward and catches
// up with the input, which lies this far above it.
inline constexpr int32_t kInsertionReserve = 2097152;  // 2 MiB

struct ChunkStream {
  int32_t tailBytes = 0;     // T: processed bytes at the front, kept for the next stretch
  int32_t stretchBytes = 0;  // D: new bytes placed behind the tail by the latest fill
  int32_t reserveBytes = 0;  // R: 0, or kInsertionReserve for a stream without navigation packs
  platform::FileHandle input = platform::kInvalidHandle;
  PathBuffer inputName{};    // the file `input` reads
  int32_t inputPiece = 0;    // the piece of inputFiles `input` reads
  uint64_t inputPieceByte = 0;  // where in that piece the next read begins
  int32_t inputEnded = 0;    // 1 once a fill found the end of the input
  // The set the input files belong to, with their sizes when the run began
  // (none: a file's end is taken as it comes).
  const InputFileSet* inputFiles = nullptr;
  // Reads the input (plain or a disc image) ahead of the fills on threads of its own.
  platform::ReadAheadReader readAhead;
  // The writer that may still be writing bytes of the buffer (completed
  // VOBUs handed to it while the stretch was worked on): nothing is placed
  // over them before it is done with them. None: the buffer is the stream's alone.
  platform::BlockWriter* writer = nullptr;
};

// Looks at the stream from the start of `handle` (the input path) and sets
// the reserve: kInsertionReserve when its first pack is a VOBU start whose
// system header is directly followed by audio, video or private stream 1.
// Reads into the chunk buffer, in small pieces with `betweenReads` run
// between them (false ends the search, leaving no reserve: the run is being
// stopped); the caller closes the handle.
void DetectStreamKind(ChunkStream& stream, ChunkBuffer& chunk, platform::FileHandle handle,
                      const platform::WaitStep& betweenReads = {});

// Appends the next stretch of whole sectors behind the kept tail, piece by
// piece as the writer is done with their place, sets stretchBytes and inputEnded, and moves on to a following file when the
// current one ends. ResultOk; ResultDamagedStream when the kept tail (one
// VOBU) leaves no room for even one sector: the stream cannot go on;
// ResultInputFailed when a read failed or a file ended before the size it
// had when the run began; ResultAborted when the user asked the run to stop
// while the disc-image filter was reading.
int32_t FillChunk(ChunkStream& stream, ChunkBuffer& chunk, const ConversionSettings& settings,
                  ConversionProgress& progress, platform::UserInterface& ui);

// The result of expanding sectors with placeholders.
struct Expansion {
  size_t outputBytes = 0;     // bytes now at `out`
  size_t inputBytesUsed = 0;  // input bytes expanded (all of them unless the output caught up)
};

// Expands the n bytes (whole sectors) at out + reserve into `buffer` from
// `out` upward: every VOBU start that carries audio, video or private
// stream 1 right after its system header becomes a NavPlaceholder followed
// by a data pack holding its packet. Stops early, before an insertion that
// would overwrite input not yet expanded; never touches bytes outside
// `buffer`.
Expansion InsertNavPlaceholders(std::span<uint8_t> buffer, size_t out, size_t reserve, size_t n);

// Moves the bytes from q to T + D (q a multiple of 2048) to the start of the
// buffer; they become the tail (T = their number, D = 0). Returns their
// number, or -1 (nothing moved) for a q outside the data. Waits first for
// the writer to be done with the bytes they are moved over, running
// `whileWaiting` meanwhile.
int32_t KeepTail(ChunkStream& stream, ChunkBuffer& chunk, int32_t q, const platform::WaitStep& whileWaiting = {});

// The run's work file in the work folder: a plain copy of the first n bytes
// of the buffer, held open from the stash to the restore. It is created
// under a name of its own (WorkFileName) that nothing had before, never
// through an existing file or link, and deleted at the restore or, when the
// run ends otherwise, when this record goes away.
struct WorkFile {
  platform::FileHandle handle = platform::kInvalidHandle;
  std::string path;

  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() { Remove(); }
  // Closes and deletes the file, if there is one.
  void Remove();
};

// Deletes the work files of `workFolder` that runs ended without removing
// (killed, or their machine went down): names WorkFileName makes, of a
// process that no longer exists, and that no process holds locked (process
// numbers are reused). Returns how many were deleted.
int RemoveAbandonedWorkFiles(const std::string& workFolder);

// Writes the first n bytes of the buffer to the work file, creating it when
// there is none. 0 on success, else 1 (the partial file stays until the run
// ends).
int StashWorkFile(const ChunkBuffer& chunk, WorkFile& work, const ProgramPaths& paths, int32_t n);
// Reads n bytes of the work file back to the start of the buffer and deletes
// the file. 0 when all n came back, else 1.
int RestoreWorkFile(ChunkBuffer& chunk, WorkFile& work, int32_t n);

}  // namespace kestrel
