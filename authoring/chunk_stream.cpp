#include "authoring/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "authoring/nav_pack_layout.h"
#include "core/byte_order.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/stream_kind.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace kestrel {
namespace {

inline constexpr size_t kBufferBytes = ChunkBuffer::kBytes;
// A fill places the input in pieces this large, each as soon as the writer
// is done with the bytes there: the reading follows the writing closely.
inline constexpr size_t kPlacePieceBytes = size_t{1} << 20;

// The data pack behind a placeholder starts its clock this many ticks after
// the VOBU start's SCR: about one pack's delivery time.
inline constexpr uint32_t kDataPackScrDelay = 170;
// PES_packet_length of a packet that fills a pack from byte 20 to its end.
inline constexpr uint32_t kFullPackPacketLength = kSectorBytes - pack_header::kBytes - 6;  // 2028
inline constexpr uint32_t kMaxHeaderDataLength = 255;

// Bit 32 of the 33-bit SCR base: byte 4 of the pack header, bit 5, above
// the 32 bits that ReadPackScr and WritePackScr carry.
inline constexpr uint8_t kScrBaseBit32 = 0x20;
inline constexpr uint64_t kScrBaseModulus = uint64_t{1} << 33;

// Gives the data pack the VOBU start's clock plus the delay, in all 33 bits
// and with the same extension: a recording whose clock has passed 2^32 ticks
// (13 h 15 min) would otherwise see its data packs fall back half a day
// behind the packs around them.
void WriteDelayedScr(const uint8_t* in, uint8_t* data) {
  const uint64_t high = (in[pack_header::kScr] & kScrBaseBit32) != 0 ? uint64_t{1} << 32 : 0;
  const uint64_t delayed = (high + ReadPackScr(in) + kDataPackScrDelay) % kScrBaseModulus;
  WritePackScr(data, static_cast<uint32_t>(delayed), ReadPackScrExtension(in));
  if (delayed >> 32 != 0) data[pack_header::kScr] |= kScrBaseBit32;
}

// Splits a VOBU start whose system header is followed directly by an audio,
// video or private stream 1 packet into a placeholder (its pack header and
// system header, then zeros) and a data pack: the same pack header with the
// SCR 170 ticks later, the packet's header, the system header's bytes taken
// up as PES stuffing, and the rest of the sector unchanged. False (nothing
// written) for any other sector, or when the packet does not lie inside the
// sector as its fields say.
bool SplitVobuStart(const uint8_t* in, uint8_t* placeholder, uint8_t* data) {
  if (!IsVobuStart(in)) return false;
  const size_t systemHeaderBytes = GetBE16(in + pack_header::kSystemHeaderLength);  // L
  const size_t packet = pack_header::kSystemHeaderFixedBytes + systemHeaderBytes;   // 20 + L
  if (packet + pes_packet::kFixedHeaderBytes > kSectorBytes) return false;
  const uint8_t* pes = in + packet;
  if (pes[0] != 0x00 || pes[1] != 0x00 || pes[2] != 0x01 || !IsMediaStreamId(pes[pes_packet::kStreamId]))
    return false;
  const uint32_t packetLength = GetBE16(pes + pes_packet::kPacketLength);
  if (packetLength < 1 || packetLength > kSectorBytes) return false;
  const size_t headerDataLength = pes[pes_packet::kHeaderDataLength];
  const size_t headerBytes = pes_packet::kFixedHeaderBytes + headerDataLength;  // H
  // The system header's bytes plus its start code and length field become stuffing.
  const size_t stuffing = systemHeaderBytes + 6;
  if (packet + headerBytes > kSectorBytes || headerDataLength + stuffing > kMaxHeaderDataLength)
    return false;

  std::memset(placeholder, 0, kSectorBytes);
  std::memcpy(placeholder, in, packet);

  uint8_t* w = data;
  std::memcpy(w, in, pack_header::kBytes);
  w += pack_header::kBytes;
  std::memcpy(w, pes, headerBytes);
  w[pes_packet::kHeaderDataLength] = static_cast<uint8_t>(headerDataLength + stuffing);
  w += headerBytes;
  std::memset(w, pes_packet::kStuffingByte, stuffing);
  w += stuffing;
  std::memcpy(w, pes + headerBytes, kSectorBytes - packet - headerBytes);
  // A packet that ends before the sector does keeps what follows it (a
  // padding packet, say) as it was; one that fills the sector fills it still.
  const uint32_t newLength = std::min<uint32_t>(packetLength + static_cast<uint32_t>(stuffing),
                                                kFullPackPacketLength);
  PutBE16(data + pack_header::kBytes + pes_packet::kPacketLength, newLength);
  WriteDelayedScr(in, data);
  return true;
}

// A slow disk keeps a read or the writer waiting: the window's messages
// are handled meanwhile, and a request to stop ends a read's wait.
platform::WaitStep Pump(ConversionProgress& progress, platform::UserInterface& ui) {
  return [&progress, &ui] {
    ui.DispatchWaitingMessages();
    return progress.abortRequested != 1;
  };
}

// Waits until the writer is done with the `bytes` at `at` of the buffer.
void WaitForPlace(const ChunkStream& stream, const uint8_t* at, size_t bytes, const platform::WaitStep& whileWaiting) {
  if (stream.writer != nullptr && bytes > 0) stream.writer->WaitUntilFree(at, bytes, whileWaiting);
}

// The slot of the file `name` in the set counted when the run began; empty
// when the set does not hold it.
std::optional<size_t> SlotInSet(const InputFileSet* set, const PathBuffer& name) {
  if (set == nullptr) return std::nullopt;
  for (int i = 0; i < set->fileCount && i < kInputFileSlots; ++i) {
    if (PathText(set->fileNames[static_cast<size_t>(i)]) == PathText(name)) return static_cast<size_t>(i);
  }
  return std::nullopt;
}

// The size the file `name` had when the run began; 0 when the set does not
// know it.
uint64_t BytesAtStart(const InputFileSet* set, const PathBuffer& name) {
  const std::optional<size_t> slot = SlotInSet(set, name);
  return slot ? set->fileBytes[*slot] : 0;
}

// Reads up to `wanted` bytes (whole sectors) of input to `to`: plainly, or
// through the disc-image filter. Returns whole sectors only; a piece of a
// sector at the end of a file is not a sector of the stream. An end of file
// before the size the file had when the run began is a failure: another
// process cut the file short, and what it held is lost to the volume.
struct InputRead {
  size_t bytes = 0;
  InputReadEnd end = InputReadEnd::Filled;
};

InputRead ReadInput(ChunkStream& stream, uint8_t* to, size_t wanted, const ConversionSettings& settings,
                    ConversionProgress& progress, platform::UserInterface& ui) {
  InputRead r;
  if (wanted == 0) return r;
  const platform::WaitStep pump = Pump(progress, ui);
  if (settings.fromDiscImage == 1) {
    // Through the reader, as the plain input below.
    WaitForPlace(stream, to, wanted, pump);
    r.bytes = ReadPackSectors(to, wanted, stream.input, progress, ui, &r.end, &stream.readAhead);
  } else {
    // The reader reads on while this stretch is worked on.
    bool failed = false;
    // A piece of a disc image ends where the piece ends, not with the image.
    const size_t allowed =
        stream.inputFiles ? PieceReadLimit(*stream.inputFiles, stream.inputPiece, stream.inputPieceByte, wanted) : wanted;
    size_t got = 0;
    while (got < allowed) {
      const size_t piece = std::min(allowed - got, kPlacePieceBytes);
      WaitForPlace(stream, to + got, piece, pump);
      const size_t n = stream.readAhead.Read(stream.input, to + got, piece, &failed, pump);
      got += n;
      if (n < piece) break;
    }
    stream.inputPieceByte += got;
    r.bytes = WholeSectorBytes(got);
    progress.sectorsRead += static_cast<int32_t>(r.bytes / kSectorBytes);
    const bool stopped = got < allowed && progress.abortRequested == 1;
    r.end = failed    ? InputReadEnd::Failed
            : got == wanted ? InputReadEnd::Filled
            : stopped ? InputReadEnd::Aborted
                      : InputReadEnd::EndOfFile;
    // The image (or the drive's disc) ended inside the piece: its data is lost.
    if (!failed && !stopped && got < allowed && stream.inputFiles && stream.inputFiles->fromUdfImage) {
      r.end = InputReadEnd::Failed;
    }
  }
  if (r.end == InputReadEnd::EndOfFile && !(stream.inputFiles && stream.inputFiles->fromUdfImage)) {
    const int64_t at = platform::RawPosition(stream.input);
    if (at < 0 || static_cast<uint64_t>(at) < BytesAtStart(stream.inputFiles, stream.inputName)) {
      r.end = InputReadEnd::Failed;
    }
  }
  return r;
}

// The input after the one `stream` read to its end: the next piece of a UDF
// disc image, or the following file (NextFileName) when following files are
// read; the invalid handle when there is none or it cannot be opened.
// `counted`: the set counted it when the run began.
struct FollowingInput {
  platform::FileHandle handle = platform::kInvalidHandle;
  bool counted = false;
  PathBuffer name{};
};
FollowingInput OpenFollowingInput(const ChunkStream& stream, const ConversionSettings& settings) {
  FollowingInput next;
  const InputFileSet* set = stream.inputFiles;
  if (set && set->fromUdfImage) {
    if (stream.inputPiece + 1 >= set->fileCount) return next;
    next.counted = true;
    next.name = set->fileNames[static_cast<size_t>(stream.inputPiece + 1)];
    next.handle = OpenPieceAt(*set, stream.inputPiece + 1, 0);
    return next;
  }
  next.name = stream.inputName;
  if (settings.readFollowingFiles != 1 || !NextFileName(next.name)) return next;
  next.counted = SlotInSet(set, next.name).has_value();
  next.handle = platform::RawOpen(next.name.data(), "rb");
  return next;
}

struct StretchRead {
  size_t outputBytes = 0;  // bytes placed from `out`, placeholders included
  size_t inputBytes = 0;   // bytes taken from the input
  InputReadEnd end = InputReadEnd::Filled;
};

// Reads `request` bytes behind offset `out` and, with a reserve, expands them.
// With placeholders the read goes in pieces of at most the reserve, each
// read as far above the output as it is long: a piece can at most double,
// so the output never overtakes the input however many VOBU starts it holds.
StretchRead ReadStretch(ChunkStream& stream, ChunkBuffer& chunk, size_t out, size_t request,
                        const ConversionSettings& settings, ConversionProgress& progress,
                        platform::UserInterface& ui) {
  StretchRead s;
  uint8_t* buffer = chunk.data();
  if (stream.reserveBytes == 0) {
    const InputRead r = ReadInput(stream, buffer + out, request, settings, progress, ui);
    s.outputBytes = s.inputBytes = r.bytes;
    s.end = r.end;
    return s;
  }
  const size_t reserve = static_cast<size_t>(stream.reserveBytes);
  size_t w = out;
  while (s.inputBytes < request) {
    const size_t piece =
        std::min({request - s.inputBytes, reserve, WholeSectorBytes((kBufferBytes - w) / 2)});
    if (piece == 0) break;  // the output has used up the room
    // The piece is read above the output and expanded down to it.
    WaitForPlace(stream, buffer + w, 2 * piece, Pump(progress, ui));
    const InputRead r = ReadInput(stream, buffer + w + piece, piece, settings, progress, ui);
    const Expansion e = InsertNavPlaceholders({buffer, kBufferBytes}, w, piece, r.bytes);
    w += e.outputBytes;
    s.inputBytes += r.bytes;
    if (r.end != InputReadEnd::Filled) {
      s.end = r.end;
      break;
    }
  }
  s.outputBytes = w - out;
  return s;
}

// What ends a fill other than the data: a failed read, or the user's abort.
int32_t ReadEndResult(InputReadEnd end) {
  if (end == InputReadEnd::Failed) return ResultInputFailed;
  if (end == InputReadEnd::Aborted) return ResultAborted;
  return ResultOk;
}

// Limits a request to what is left of the cut range (sectorsToConvert raw
// sectors); true when it did.
bool LimitToCutRange(int64_t& request, const ConversionSettings& settings,
                     const ConversionProgress& progress) {
  if (settings.trimEnabled != 1) return false;
  const int64_t remainder = int64_t{progress.sectorsToConvert} - progress.sectorsRead;
  if (remainder >= request / int64_t{kSectorBytes}) return false;
  request = std::max<int64_t>(remainder, 0) * int64_t{kSectorBytes};
  return true;
}

}  // namespace

void DetectStreamKind(ChunkStream& stream, ChunkBuffer& chunk, platform::FileHandle handle,
                      const platform::WaitStep& betweenReads) {
  // Pieces a slow drive gives in a few tens of milliseconds: the first pack
  // is in the first one but for a disc image that begins with its file system.
  constexpr size_t kPieceBytes = kSlowDrivePieceBytes;
  stream.reserveBytes = 0;
  uint8_t* buffer = chunk.data();
  for (;;) {
    const size_t got = platform::RawRead(buffer, 1, kPieceBytes, handle);
    for (size_t at = 0; at + kSectorBytes <= got; at += kSectorBytes) {
      if (!IsPackSector(buffer + at)) continue;
      if (!HasOwnNavigationPacks(buffer + at)) stream.reserveBytes = kInsertionReserve;
      return;
    }
    // A disc image may begin with many sectors of file system: read on.
    if (got < kPieceBytes) return;
    if (betweenReads && !betweenReads()) return;
  }
}

Expansion InsertNavPlaceholders(std::span<uint8_t> buffer, size_t out, size_t reserve, size_t n) {
  Expansion e;
  if (out > buffer.size() || reserve > buffer.size() - out) return e;
  n = std::min(WholeSectorBytes(n), WholeSectorBytes(buffer.size() - out - reserve));
  uint8_t* base = buffer.data();
  size_t w = out;
  uint8_t placeholder[kSectorBytes];
  uint8_t data[kSectorBytes];
  for (size_t used = 0; used < n; used += kSectorBytes) {
    const size_t in = out + reserve + used;
    const size_t nextIn = in + kSectorBytes;
    // Bytes the output may reach: up to the next sector still to be read,
    // or the end of the buffer after the last one.
    const size_t limit = nextIn < out + reserve + n ? nextIn : buffer.size();
    if (SplitVobuStart(base + in, placeholder, data)) {
      if (w + 2 * kSectorBytes > limit) break;
      std::memcpy(base + w, placeholder, kSectorBytes);
      std::memcpy(base + w + kSectorBytes, data, kSectorBytes);
      w += 2 * kSectorBytes;
    } else {
      if (w != in) std::memmove(base + w, base + in, kSectorBytes);
      w += kSectorBytes;
    }
    e.inputBytesUsed = used + kSectorBytes;
  }
  e.outputBytes = w - out;
  return e;
}

int32_t FillChunk(ChunkStream& stream, ChunkBuffer& chunk, const ConversionSettings& settings,
                  ConversionProgress& progress, platform::UserInterface& ui) {
  const int64_t tail = stream.tailBytes;
  const int64_t reserve = stream.reserveBytes;
  stream.stretchBytes = 0;
  if (tail < 0 || tail > int64_t{kBufferBytes} || reserve < 0) return ResultDamagedStream;

  int64_t request = int64_t{kBufferBytes} - tail - reserve;
  // A long open VOBU leaves less than the reserve: expand in smaller pieces
  // (each needs as much room again as it is long).
  if (reserve > 0 && request < int64_t{kSectorBytes})
    request = static_cast<int64_t>(WholeSectorBytes(static_cast<size_t>(kBufferBytes - tail) / 2));
  const bool cutLimited = LimitToCutRange(request, settings, progress);
  if (!cutLimited && request < int64_t{kSectorBytes}) return ResultDamagedStream;

  const StretchRead first = ReadStretch(stream, chunk, static_cast<size_t>(tail),
                                        static_cast<size_t>(request), settings, progress, ui);
  if (const int32_t stop = ReadEndResult(first.end); stop != ResultOk) return stop;
  bool ended = first.end == InputReadEnd::EndOfFile ||
               (cutLimited && first.inputBytes == static_cast<size_t>(request));
  int64_t stretch = static_cast<int64_t>(first.outputBytes);

  // Following files: a read that came up short at the end of a file goes on
  // in the next one. Small pieces may end within one stretch, so this runs
  // for as many files as the stretch reaches.
  const auto cutRangeDone = [&] {
    return settings.trimEnabled == 1 && progress.sectorsRead >= progress.sectorsToConvert;
  };
  while (ended && !cutRangeDone()) {
    const FollowingInput next = OpenFollowingInput(stream, settings);
    if (next.handle == platform::kInvalidHandle) {
      // A piece counted when the run began (its sectors are in the total)
      // that cannot be opened now is lost to the volume: a read failure.
      // Past the counted pieces the input ends with this stretch.
      if (next.counted) return ResultInputFailed;
      break;
    }
    const platform::FileHandle handle = next.handle;
    const PathBuffer& nextName = next.name;
    stream.readAhead.Stop();
    platform::RawClose(stream.input);
    stream.input = handle;
    stream.inputName = nextName;
    stream.inputPiece += 1;
    stream.inputPieceByte = 0;
    int64_t more = std::max<int64_t>(int64_t{kBufferBytes} - (tail + stretch + reserve), 0);
    LimitToCutRange(more, settings, progress);
    const StretchRead piece = ReadStretch(stream, chunk, static_cast<size_t>(tail + stretch),
                                          static_cast<size_t>(more), settings, progress, ui);
    if (const int32_t stop = ReadEndResult(piece.end); stop != ResultOk) return stop;
    stretch += static_cast<int64_t>(piece.outputBytes);
    ended = piece.end == InputReadEnd::EndOfFile || cutRangeDone();
  }
  stream.stretchBytes = static_cast<int32_t>(stretch);
  stream.inputEnded = ended ? 1 : 0;
  return ResultOk;
}

int32_t KeepTail(ChunkStream& stream, ChunkBuffer& chunk, int32_t q, const platform::WaitStep& whileWaiting) {
  const int64_t end = int64_t{stream.tailBytes} + stream.stretchBytes;
  if (q < 0 || q > end || q % static_cast<int32_t>(kSectorBytes) != 0 || end > int64_t{kBufferBytes})
    return -1;
  const int32_t kept = static_cast<int32_t>(end - q);
  if (q > 0 && stream.writer != nullptr) {
    // The writer may still be writing the bytes before q: the tail goes to
    // the front of the other place, and the next stretch is read behind it
    // while those writes go on.
    uint8_t* to = chunk.otherData();
    WaitForPlace(stream, to, static_cast<size_t>(kept), whileWaiting);
    if (kept > 0) std::memcpy(to, chunk.data() + q, static_cast<size_t>(kept));
    chunk.Turn();
  } else if (kept > 0 && q > 0) {
    std::memmove(chunk.data(), chunk.data() + q, static_cast<size_t>(kept));
  }
  stream.tailBytes = kept;
  stream.stretchBytes = 0;
  return kept;
}

void WorkFile::Remove() {
  if (handle == platform::kInvalidHandle) return;
  platform::RawClose(handle);
  handle = platform::kInvalidHandle;
  platform::DeleteFilePath(path.c_str());
  path.clear();
}

namespace {

// Names tried for a new work file before giving up: a name is only taken
// when a run of the same process number was cut off and left its file, or
// when something was planted there.
constexpr int kWorkFileAttempts = 100;

bool CreateWorkFile(WorkFile& work, const ProgramPaths& paths) {
  const int process = platform::ProcessId();
  for (int attempt = 0; attempt < kWorkFileAttempts; ++attempt) {
    const std::string path = paths.workFolder + WorkFileName(process, attempt);
    bool taken = false;
    const platform::FileHandle handle = platform::RawCreateExclusive(path.c_str(), &taken);
    if (handle != platform::kInvalidHandle) {
      work.handle = handle;
      work.path = path;
      return true;
    }
    if (!taken) return false;
  }
  return false;
}

}  // namespace

int RemoveAbandonedWorkFiles(const std::string& workFolder) {
  int removed = 0;
  for (const platform::DirectoryEntry& entry : platform::ListFolder(workFolder.c_str(), kWorkFilePattern)) {
    const std::optional<int> process = WorkFileProcess(entry.name);
    if (!process || platform::ProcessExists(*process) || !entry.IsRegularFile()) continue;
    if (platform::DeleteFileNotInUse((workFolder + entry.name).c_str())) ++removed;
  }
  return removed;
}

int StashWorkFile(const ChunkBuffer& chunk, WorkFile& work, const ProgramPaths& paths, int32_t n) {
  if (n < 0 || static_cast<size_t>(n) > kBufferBytes) return 1;
  if (work.handle == platform::kInvalidHandle && !CreateWorkFile(work, paths)) return 1;
  if (platform::RawSeekTo(work.handle, 0) != 0) return 1;
  const size_t bytes = static_cast<size_t>(n);
  return bytes == 0 || platform::RawWrite(chunk.data(), 1, bytes, work.handle) == bytes ? 0 : 1;
}

int RestoreWorkFile(ChunkBuffer& chunk, WorkFile& work, int32_t n) {
  if (n < 0 || static_cast<size_t>(n) > kBufferBytes || work.handle == platform::kInvalidHandle) return 1;
  const size_t bytes = static_cast<size_t>(n);
  size_t got = 0;
  if (platform::RawSeekTo(work.handle, 0) == 0) {
    got = bytes == 0 ? 0 : platform::RawRead(chunk.data(), 1, bytes, work.handle);
  }
  work.Remove();
  return got == bytes ? 0 : 1;
}

}  // namespace kestrel
