// Records shared by the parts of a conversion: progress and control, the
// result codes, the per-title tables, the 16 MiB chunk buffer and the names
// of the conversion's output. One `ConversionState` exists per process (see
// app/process_state.h); tests make their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestrel {

inline constexpr size_t kSectorBytes = 2048;

// The bytes of the whole sectors in `bytes`: `bytes` rounded down to a
// sector boundary.
constexpr size_t WholeSectorBytes(size_t bytes) { return bytes / kSectorBytes * kSectorBytes; }

struct ConversionProgress {
  int32_t conversionBusy = 0;    // 1 while BuildVideoVolume runs
  int32_t abortRequested = 0;    // 1 once the user asked the run to stop
  int32_t sectorsToConvert = 0;  // denominator of the progress bar
  int32_t sectorsDone = 0;       // numerator; never raised beyond sectorsToConvert
  int32_t sectorsRead = 0;       // raw input sectors read so far
  int32_t damagedPackCount = 0;  // sectors without a pack start code ("NG PACK")
  int32_t askOnDamagedPack = 1;  // 1 until the damaged-pack question was answered
};

// Adds `n` to sectorsDone without passing sectorsToConvert.
inline void AddSectorsDone(ConversionProgress& progress, int32_t n) {
  int64_t done = int64_t{progress.sectorsDone} + n;
  if (done > progress.sectorsToConvert) done = progress.sectorsToConvert;
  progress.sectorsDone = static_cast<int32_t>(done);
}

enum ConversionResult : int32_t {
  ResultOk = 0,
  ResultInputFailed = 1,
  ResultCreateFailed = 2,
  ResultDamagedStream = 3,
  ResultVobWriteFailed = 4,
  ResultVtsInfoFailed = 5,
  ResultPointerUpdateFailed = 6,
  ResultVmgInfoFailed = 7,
  ResultWorkWriteFailed = 8,
  ResultWorkReadFailed = 9,
  ResultMenuFailed = 10,  // the title menu (VIDEO_TS.VOB, VIDEO_TS.IFO/BUP) could not be written
  ResultTooManyCells = 100,
  ResultTooManyVobus = 101,
  ResultMixedVideoStandards = 102,  // NTSC and PAL pictures in one input
  ResultProtected = 103,            // scrambled (copy-protected) packs: nothing can be converted
  ResultAborted = 200,
};

// Four-byte playback time code: BCD hours, minutes, seconds, frames (30 fps
// for 525/60 pictures, 25 fps for 625/50).
using TimeCode = std::array<uint8_t, 4>;

// The television system of a title's pictures: 525 lines at 59.94 fields a
// second (480 visible lines, 29.97 frames) or 625 lines at 50 (576 visible
// lines, 25 frames).
enum class VideoStandard : int32_t { k525_60 = 0, k625_50 = 1 };

// Every VOB file of a title holds this many sectors, except the last.
inline constexpr int32_t kVobFileSectors = 524287;  // 0x7FFFF
inline int32_t VobFileOfTitleSector(int32_t n) { return 1 + n / kVobFileSectors; }
inline int32_t SectorInVobFile(int32_t n) { return n % kVobFileSectors; }

inline constexpr int kMaxTitles = 100;
inline constexpr int kCellRoom = 1000;          // CellEntry rows per title
inline constexpr int kMaxCellsPerTitle = 255;
inline constexpr int kVobuRoom = 131072;        // VobuEntry rows of the current title
inline constexpr int kTimeMapRoom = 65536;      // TimeMapEntry rows of the current title

// How a cell begins.
enum class CellStart : int32_t {
  kContinuesVob = 0,   // the clock runs on: the cell continues the VOB
  kClockRestart = 1,   // the clock starts again at 0: a new VOB
  kDiscontinuity = 2,  // a discontinuity (a new recording or an edit point): a new VOB
};

// The VOB id and cell id of a cell (C_VOB_IDN and C_IDN in the cell
// position table, VOBU_VOB_IDN and VOBU_C_IDN in its navigation packs).
struct CellIds {
  uint16_t vobId = 0;
  uint8_t cellId = 0;
  friend bool operator==(const CellIds&, const CellIds&) = default;
};

// The ids of a cell that begins with `start`, after a cell with `previous`
// (all zero before a title's first cell): the first cell and every cell that
// begins a VOB take the next VOB id and cell id 1; a cell that continues the
// VOB takes the next cell id.
constexpr CellIds NextCellIds(CellIds previous, CellStart start) {
  if (previous.vobId == 0 || start != CellStart::kContinuesVob) {
    return {static_cast<uint16_t>(previous.vobId + 1), 1};
  }
  return {previous.vobId, static_cast<uint8_t>(previous.cellId + 1)};
}

struct CellEntry {
  int32_t firstSector = 0;     // title sector of the cell's first navigation pack
  int32_t lastVobuSector = 0;  // title sector of the navigation pack of its last VOBU
  int32_t lastSector = 0;      // title sector of its last sector
  // How long the cell's pictures are shown (90 kHz ticks): from the start
  // of its first VOBU's pictures to the end of its last VOBU's.
  uint64_t presentationTicks = 0;
  // Where the pictures of its VOB so far end (90 kHz presentation time):
  // in the last cell of a VOB, the VOB's VOB_V_E_PTM.
  uint32_t presentationEnd = 0;
  TimeCode cellPlaybackTime{};
  CellStart startKind = CellStart::kContinuesVob;
  int32_t chapterStart = 0;    // 1 when the cell begins a chapter (program)
};

struct TitleLayout {
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  // From the first sequence header that names one; 525/60 until then.
  VideoStandard videoStandard = VideoStandard::k525_60;
  int32_t cellTotal = 0;
  int32_t chapterTotal = 0;
  double bytesWritten = 0;
  TimeCode titlePlaybackTime{};
  int32_t infoSectors = 0;     // VTS_nn_0.IFO length in sectors
  // Row cellTotal (one past the last cell) holds the title's sector total in firstSector.
  std::array<CellEntry, kCellRoom> cells{};
};

struct VobuEntry {
  int32_t navSector = 0;   // title sector of the VOBU's navigation pack
  uint8_t vobFile = 0;     // 1 + navSector / 524287
  uint8_t cellNumber = 0;  // 1-based cell of the VOBU
};

// A time map entry: title sector of a navigation pack; bit 31 marks an entry
// whose interval saw a cell change.
using TimeMapEntry = uint32_t;

struct TitleTables {
  std::array<TitleLayout, kMaxTitles> titles{};
  // Lists of the title being built (kept until the next title starts).
  std::array<VobuEntry, kVobuRoom> vobus{};
  int32_t vobuTotal = 0;
  std::array<TimeMapEntry, kTimeMapRoom> timeMap{};
  int32_t timeMapTotal = 0;
  int32_t lastVideoVobu = 0;
  int32_t titleTotal = 0;
};

// 16 MiB of whole sectors; the builder, the management file parser, the cut
// range scan and the pointer pass take turns with it.
struct ChunkBuffer {
  static constexpr size_t kBytes = 16777216;
  static constexpr size_t kSectors = kBytes / kSectorBytes;
  // Aligned for direct I/O, in huge pages where the system has them: the
  // stretches are read into it and written out of it without a copy in
  // the system's cache.
  platform::IoMemory memory{kBytes};
  // A second place of the same size: while the writer still writes the
  // completed VOBUs of one stretch, the next is read into the other place
  // (KeepTail with a writer moves the tail there). Its pages are taken only
  // when a conversion first turns to it.
  platform::IoMemory other{kBytes};
  int current = 0;  // 0: `memory` holds the stream, 1: `other` does
  uint8_t* data() { return current == 0 ? memory.data() : other.data(); }
  const uint8_t* data() const { return current == 0 ? memory.data() : other.data(); }
  uint8_t* otherData() { return current == 0 ? other.data() : memory.data(); }
  // The other place holds the stream from now on.
  void Turn() { current ^= 1; }
};

// File names of the conversion's output and work. Every run has a work file
// of its own, "KESTREL-<process>.TMP" (or, when that name is taken,
// "KESTREL-<process>-<attempt>.TMP"), so that runs side by side never meet.
inline constexpr const char* kWorkFilePattern = "KESTREL*.TMP";
std::string WorkFileName(int processId, int attempt);
// The process number in a name WorkFileName makes; empty for any other name.
std::optional<int> WorkFileProcess(std::string_view name);
inline constexpr const char* kVideoTsIfo = "VIDEO_TS.IFO";
inline constexpr const char* kVideoTsBup = "VIDEO_TS.BUP";
inline constexpr const char* kVideoTsVob = "VIDEO_TS.VOB";  // the title menu, when there is one
// "VTS_%02u_%1u.VOB", "VTS_%02d_0.IFO", "VTS_%02d_0.BUP" for title index t (files carry t + 1).
// The arguments are the numbers the names carry: titleNumber = t + 1, and
// vobNumber = 1.. (VobFileOfTitleSector); VobFileName(1, 1) is "VTS_01_1.VOB".
std::string VobFileName(int titleNumber, int vobNumber);
std::string VtsIfoName(int titleNumber);
std::string VtsBupName(int titleNumber);

// A run of input sectors: `count` sectors from absolute sector `first`.
struct SectorRun {
  int32_t first = 0;
  int32_t count = 0;
};

struct ConversionState {
  ConversionProgress progress;
  std::unique_ptr<TitleTables> tables = std::make_unique<TitleTables>();
  ChunkBuffer chunk;
  std::string outputDir;       // outputFolder with a trailing separator
  std::string currentVobPath;  // the VOB file the builder opened last
  // Filled by every run of the builder: for each recording it found, how
  // many VOBU starts of the input came before the recording's first one.
  std::vector<int64_t> recordingStartVobus;
  // The same recordings' first sectors: how many sectors of the input the
  // builder read before each one's first VOBU start. These are sectors of
  // the input set only where every piece but the last holds whole sectors
  // (a piece's cut-off last sector is not read), and never for a disc
  // image, whose reads keep only its packs.
  std::vector<int64_t> recordingStartSectors;
  // When not empty, the builder reads only these runs of input sectors (in
  // order, not overlapping), as one stream: the recordings chosen.
  std::vector<SectorRun> inputRuns;
};

}  // namespace kestrel
