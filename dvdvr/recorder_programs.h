// The recorder's programs as VR_MANGR.IFO describes them: each program's
// name (in the disc's character set, turned into UTF-8), when its recording
// was made, and its length, taken from its cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// Byte layout of what the programs are read from, beside vr_mangr in
// dvdvr/recording_info.h. Offsets from the identifier unless said.
namespace vr_mangr {
inline constexpr size_t kTextCharacterSet = 0x43;        // 1 byte: CHRS of the program texts
inline constexpr size_t kMovieAvFileTable = 0x100;       // 32-bit: M_AVFIT start address
// Relative to a program record (142 bytes):
inline constexpr size_t kProgramCellCount = 2;           // 16-bit: cells of the program
inline constexpr size_t kProgramPrimaryText = 4;         // 64 bytes, ISO 646
inline constexpr size_t kProgramText = 68;               // 64 bytes, in the character set CHRS
inline constexpr size_t kProgramTextBytes = 64;
// Relative to M_AVFIT:
inline constexpr size_t kStreamInfoCount = 3;            // 1 byte: M_VOB_STI_Ns
inline constexpr size_t kStreamInfos = 8;                // M_VOB_STI records follow the 8-byte header
inline constexpr size_t kStreamInfoBytes = 60;
// Relative to M_AVFI (after the stream infos): 16-bit M_VOBI_SRP_Ns, then
// 32-bit pointers counted from M_AVFIT.
inline constexpr size_t kVobInfoCount = 0;
inline constexpr size_t kVobInfoPointers = 2;
inline constexpr size_t kVobInfoPointerBytes = 4;
// Relative to an M_VOBI:
inline constexpr size_t kVobRecordingTime = 2;           // 5 bytes: VOB_REC_TM
inline constexpr size_t kRecordingTimeBytes = 5;

// CHRS values.
inline constexpr uint8_t kCharacterSetIso646 = 0x00;
inline constexpr uint8_t kCharacterSetLatin1 = 0x11;
inline constexpr uint8_t kCharacterSetShiftJis = 0x12;
}  // namespace vr_mangr

// When a recording was made: VOB_REC_TM, 14 bits of year, then month, day,
// hour, minute and second (4, 5, 5, 6, 6 bits).
struct RecordingTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  friend bool operator==(const RecordingTime&, const RecordingTime&) = default;
};
std::optional<RecordingTime> ReadRecordingTime(const uint8_t* field);
void WriteRecordingTime(uint8_t* field, const RecordingTime& time);
// "2019-01-01 01:30:00"
std::string FormatRecordingTime(const RecordingTime& time);

struct RecorderProgram {
  int number = 0;                          // from 1, in the order of the program chain
  std::string name;                        // UTF-8; bytes that do not decode shown as \xNN
  std::optional<RecordingTime> recorded;   // of its first cell's recording
  double seconds = 0;                      // the sum of its cells' lengths
  int firstCell = 0;                       // index of its first cell
  int cellCount = 0;
};

// The programs of management information already in memory, whose program
// chain table lies at `table` (as the cell parse found it). Programs whose
// record does not lie within the data are left out. Never reads outside
// data[0, size).
std::vector<RecorderProgram> ReadRecorderPrograms(const uint8_t* data, size_t size, int64_t table);

// A program text in character set `chrs`, up to its first NUL (trailing
// blanks dropped), as UTF-8; bytes that do not decode are written \xNN.
std::string DecodeProgramText(const uint8_t* text, size_t size, uint8_t chrs);

}  // namespace kestrel
