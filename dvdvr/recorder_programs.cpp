#include "dvdvr/recorder_programs.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "dvdvr/recording_info.h"

namespace kestrel {
namespace {

using namespace vr_mangr;

constexpr double kTicksPerSecond = 90000.0;

bool Holds(size_t size, int64_t offset, size_t width) {
  return offset >= 0 && static_cast<uint64_t>(offset) <= size && width <= size - static_cast<size_t>(offset);
}

void AppendEscaped(std::string& out, uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// The iconv name of a character set code; nothing for a code not known.
const char* CharacterSetName(uint8_t chrs) {
  switch (chrs) {
    case kCharacterSetIso646: return "ASCII";
    case kCharacterSetLatin1: return "ISO-8859-1";
    case kCharacterSetShiftJis: return "CP932";  // Shift-JIS as recorders write it, with its extensions
    default: return nullptr;
  }
}

// Converts `text` to UTF-8 with `from`; every byte that does not decode is
// written escaped and the conversion goes on after it.
std::string Convert(const char* from, const uint8_t* text, size_t size) {
  std::string out;
  iconv_t cd = from ? iconv_open("UTF-8", from) : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t i = 0; i < size; ++i) {
      if (text[i] >= 0x20 && text[i] < 0x7F) out += static_cast<char>(text[i]);
      else AppendEscaped(out, text[i]);
    }
    return out;
  }
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t left = size;
  char buffer[1024];
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t r = iconv(cd, &in, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or incomplete sequence: this byte is shown as it is.
    AppendEscaped(out, static_cast<uint8_t>(*in));
    ++in;
    --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

size_t TextLength(const uint8_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  while (n > 0 && (text[n - 1] == ' ')) --n;
  return n;
}

// The recording time of every M_VOBI, in order; empty when the table does
// not hold within the data.
std::vector<std::optional<RecordingTime>> ReadVobRecordingTimes(const uint8_t* data, size_t size) {
  std::vector<std::optional<RecordingTime>> times;
  if (!Holds(size, kMovieAvFileTable, 4)) return times;
  const int64_t avfit = GetBE32(data + kMovieAvFileTable);
  if (!Holds(size, avfit + int64_t{kStreamInfoCount}, 1)) return times;
  const int64_t avfi = avfit + int64_t{kStreamInfos} + int64_t{data[avfit + kStreamInfoCount]} * int64_t{kStreamInfoBytes};
  if (!Holds(size, avfi + int64_t{kVobInfoCount}, 2)) return times;
  const uint32_t count = GetBE16(data + avfi + kVobInfoCount);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t pointer = avfi + int64_t{kVobInfoPointers} + int64_t{i} * int64_t{kVobInfoPointerBytes};
    if (!Holds(size, pointer, 4)) break;
    const int64_t vobi = avfit + int64_t{GetBE32(data + pointer)};
    if (!Holds(size, vobi + int64_t{kVobRecordingTime}, kRecordingTimeBytes)) {
      times.push_back(std::nullopt);
      continue;
    }
    times.push_back(ReadRecordingTime(data + vobi + kVobRecordingTime));
  }
  return times;
}

}  // namespace

std::optional<RecordingTime> ReadRecordingTime(const uint8_t* field) {
  uint64_t v = 0;
  for (size_t i = 0; i < kRecordingTimeBytes; ++i) v = v << 8 | field[i];
  RecordingTime t;
  t.year = static_cast<int>(v >> 26);
  t.month = static_cast<int>(v >> 22 & 0x0F);
  t.day = static_cast<int>(v >> 17 & 0x1F);
  t.hour = static_cast<int>(v >> 12 & 0x1F);
  t.minute = static_cast<int>(v >> 6 & 0x3F);
  t.second = static_cast<int>(v & 0x3F);
  // A field never filled in (zero) or out of range says nothing.
  if (t.year == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return std::nullopt;
  }
  return t;
}

void WriteRecordingTime(uint8_t* field, const RecordingTime& t) {
  const uint64_t v = uint64_t(t.year & 0x3FFF) << 26 | uint64_t(t.month & 0x0F) << 22 | uint64_t(t.day & 0x1F) << 17 |
                     uint64_t(t.hour & 0x1F) << 12 | uint64_t(t.minute & 0x3F) << 6 | uint64_t(t.second & 0x3F);
  for (size_t i = 0; i < kRecordingTimeBytes; ++i) field[i] = static_cast<uint8_t>(v >> (8 * (kRecordingTimeBytes - 1 - i)));
}

std::string FormatRecordingTime(const RecordingTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

std::string DecodeProgramText(const uint8_t* text, size_t size, uint8_t chrs) {
  return Convert(CharacterSetName(chrs), text, TextLength(text, size));
}

std::vector<RecorderProgram> ReadRecorderPrograms(const uint8_t* data, size_t size, int64_t table) {
  std::vector<RecorderProgram> programs;
  if (data == nullptr || !Holds(size, table + int64_t{kCellCount}, 2)) return programs;
  const uint32_t programCount = GetBE16(data + table + kProgramCount);
  const uint32_t cellCount = GetBE16(data + table + kCellCount);
  if (programCount > kMaxProgramRecords || cellCount > static_cast<uint32_t>(kMaxRecordingCells)) return programs;
  const uint8_t chrs = Holds(size, kTextCharacterSet, 1) ? data[kTextCharacterSet] : kCharacterSetShiftJis;
  const std::vector<std::optional<RecordingTime>> vobTimes = ReadVobRecordingTimes(data, size);
  const int64_t pointers = table + int64_t{kProgramRecords} + int64_t{programCount} * int64_t{kProgramRecordBytes};

  int cell = 0;
  for (uint32_t p = 0; p < programCount; ++p) {
    const int64_t record = table + int64_t{kProgramRecords} + int64_t{p} * int64_t{kProgramRecordBytes};
    if (!Holds(size, record, kProgramRecordBytes)) break;
    RecorderProgram program;
    program.number = static_cast<int>(p) + 1;
    program.firstCell = cell;
    program.cellCount = static_cast<int>(GetBE16(data + record + kProgramCellCount));
    program.name = DecodeProgramText(data + record + kProgramText, kProgramTextBytes, chrs);
    if (program.name.empty()) {
      program.name = DecodeProgramText(data + record + kProgramPrimaryText, kProgramTextBytes, kCharacterSetIso646);
    }
    for (int c = cell; c < cell + program.cellCount && c < static_cast<int>(cellCount); ++c) {
      const int64_t pointer = pointers + int64_t{c} * int64_t{kCellPointerBytes};
      if (!Holds(size, pointer, 4)) break;
      const int64_t a = table + int64_t{kCellPointerBase} + int64_t{static_cast<int32_t>(GetBE32(data + pointer))};
      if (!Holds(size, a, kCellEndTime + 4)) break;
      const uint32_t start = GetBE32(data + a + kCellStartTime);
      const uint32_t end = GetBE32(data + a + kCellEndTime);
      // An end never written (or before the start) adds nothing.
      if (end - start < 0x80000000u) program.seconds += static_cast<double>(end - start) / kTicksPerSecond;
      const uint32_t recording = GetBE16(data + a + kCellRecording);
      if (c == cell && recording >= 1 && recording <= vobTimes.size()) program.recorded = vobTimes[recording - 1];
    }
    cell += program.cellCount;
    programs.push_back(std::move(program));
  }
  return programs;
}

}  // namespace kestrel
