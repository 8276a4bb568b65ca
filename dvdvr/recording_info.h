// RecordingInfo: the cells of the recorder's program chain with their entry
// point times, read from VR_MANGR.IFO beside the input or inside a disc image.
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
#include "dvdvr/recorder_programs.h"

namespace kestrel {
namespace platform { class UserInterface; }

inline constexpr int kMaxRecordingCells = 256;
inline constexpr int kMaxEntryPoints = 256;

struct RecordingInfo {
  int32_t programCount = 0;
  int32_t cellCount = 0;
  std::array<int32_t, kMaxRecordingCells> entryCount{};
  // Per cell: entry point times (90 kHz, as stored), the cell's start time first.
  std::array<std::array<uint32_t, kMaxEntryPoints>, kMaxRecordingCells> entryTimes{};
  // The programs of the same table with their names, dates and lengths.
  std::vector<RecorderProgram> programs;
};

// Byte layout of the management information, offsets from the identifier.
namespace vr_mangr {
inline constexpr std::string_view kFileName = "VR_MANGR.IFO";
inline constexpr std::string_view kBackupFileName = "VR_MANGR.BUP";  // the recorder's copy of it
inline constexpr char kIdentifier[] = "DVD_RTR_VMG";  // 11 bytes compared
inline constexpr size_t kIdentifierBytes = 11;
// What recorders write: the identifier and a version digit.
inline constexpr char kRecorderIdentifier[] = "DVD_RTR_VMG0";
inline constexpr size_t kProgramChainTableOffset = 0x104;  // T, 32-bit
// Relative to T:
inline constexpr size_t kProgramCount = 8;        // P, 16-bit
inline constexpr size_t kCellCount = 10;          // C, 16-bit
inline constexpr size_t kProgramRecords = 12;     // P x 142 bytes, skipped
inline constexpr size_t kProgramRecordBytes = 142;
// Cell pointers follow the program records: 4 bytes each, counted from T + 8.
inline constexpr size_t kCellPointerBase = 8;
inline constexpr size_t kCellPointerBytes = 4;
inline constexpr uint32_t kMaxProgramRecords = 256;
// Relative to a cell record A:
inline constexpr size_t kCellRecording = 2;       // recording played, 16-bit, from 1; not read
inline constexpr size_t kEntryPointCount = 4;     // E, 16-bit
inline constexpr size_t kCellStartTime = 6;       // first 4 bytes of a 6-byte time
inline constexpr size_t kCellEndTime = 12;        // read for the programs' lengths
inline constexpr size_t kEntryPoints = 18;        // E records of 7 bytes
inline constexpr size_t kEntryPointBytes = 7;
inline constexpr size_t kEntryPointTime = 1;      // time at bytes 1..4 of a record
// Limits of the parse.
inline constexpr int64_t kMaxOffset = 1048576;    // T and A within 1 MiB
inline constexpr int kTablePositions = 32;        // T, T + 2048, ... tried
inline constexpr size_t kReadBytes = 16777216;    // up to 16 MiB read
}  // namespace vr_mangr

// A cell as a recording tool writes it.
struct VrMangrCellRecipe {
  uint32_t startTime = 0;
  std::vector<uint32_t> entryPointTimes;  // may or may not repeat startTime first
  uint32_t endTime = 0;                   // written at A + 12: with the start, the program's length
};

// What a recording tool tells of a cell's recording.
struct VrMangrCellLabel {
  std::string name;                       // UTF-8; written (in Shift-JIS) as its program's text
  std::optional<RecordingTime> recorded;  // written as its recording's VOB_REC_TM
};

// Builds management information in the layout above: `programCount`
// program records, the cell pointers and the cell records, with the program
// chain table at `tableOffset` (a multiple of 2048 is what recorders use).
// Each program holds one cell when there are as many programs as cells;
// else the first program holds all cells. With `labels` (one a cell) that
// give a name or a recording time: the programs' texts in Shift-JIS, each
// named after its first cell, and after the tables an M_AVFIT of one
// recording a cell with its time (cell record A + 2 names it).
std::vector<uint8_t> BuildVrMangrIfo(const std::vector<VrMangrCellRecipe>& cells, int programCount = 1,
                                     uint32_t tableOffset = 0x800, const std::vector<VrMangrCellLabel>& labels = {});

// Finds and parses VR_MANGR.IFO for settings.inputPath; 0 on success, 1
// after showing one message. Uses `chunk` as its read buffer.
int ParseRecordingInfo(RecordingInfo& info, const ConversionSettings& settings, ChunkBuffer& chunk,
                       platform::UserInterface& ui);

// Parses management information already in memory (`data`, `size` bytes
// read, the identifier at data[0]). 0 on success, 1 on a format error.
// Never reads outside data[0, size).
int ParseRecordingInfoBytes(RecordingInfo& info, const uint8_t* data, size_t size);

}  // namespace kestrel
