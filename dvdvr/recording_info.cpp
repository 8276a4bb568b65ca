// VR_MANGR.IFO: finding it beside the input or inside a disc image, reading
// the cells of its program chain table with their entry point times, and
// writing the same layout for tools and tests.
#include "dvdvr/recording_info.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/byte_order.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/udf_image.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace kestrel {
namespace {

using namespace vr_mangr;

inline constexpr std::string_view kManagementFileName = vr_mangr::kFileName;

inline constexpr std::string_view kMessageNotFound = "VR_MANGR.IFOが見つかりません.";
inline constexpr std::string_view kMessageOpenFailed = "VR_MANGR.IFOが開けません.";
inline constexpr std::string_view kMessageImageOpenFailed = " が開けません.";
inline constexpr std::string_view kMessageImageSeekFailed =
    " の読み込みでエラーが発生しました（シークエラー）.";
inline constexpr std::string_view kMessageImageNotDetected =
    " の読み込みでエラーが発生しました（VR_MANGR.IFO検出失敗）.";
inline constexpr std::string_view kMessageReadFailed = "VR_MANGR.IFOの読み込みでエラーが発生しました.";
inline constexpr std::string_view kMessageFormat = "VR_MANGR.IFOの形式が異常です（解析エラー）.";

// The table position moves on by one sector when its counts do not hold.
inline constexpr int64_t kTablePositionStep = 2048;

// The data read, and nothing beyond it. A field that does not lie wholly
// inside the data reads as absent: the buffer behind the data holds nothing
// of the file, so a structure reaching there cannot be taken as valid.
class ReadData {
 public:
  ReadData(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Holds(int64_t offset, size_t width) const {
    return offset >= 0 && static_cast<uint64_t>(offset) <= size_ &&
           width <= size_ - static_cast<size_t>(offset);
  }
  std::optional<uint32_t> BE16(int64_t offset) const {
    if (!Holds(offset, 2)) return std::nullopt;
    return GetBE16(data_ + offset);
  }
  std::optional<uint32_t> BE32(int64_t offset) const {
    if (!Holds(offset, 4)) return std::nullopt;
    return GetBE32(data_ + offset);
  }
  // Offsets and pointers of the file are signed 32-bit numbers.
  std::optional<int64_t> SignedBE32(int64_t offset) const {
    std::optional<uint32_t> v = BE32(offset);
    if (!v) return std::nullopt;
    return static_cast<int64_t>(static_cast<int32_t>(*v));
  }
  bool StartsWithIdentifier() const {
    return Holds(0, kIdentifierBytes) && std::memcmp(data_, kIdentifier, kIdentifierBytes) == 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Makes the cell's start time the first entry: alone when the cell lists no
// entry point, put in front when the first one differs. A full list of 256
// that needs the start time in front loses its last entry point: the start
// time must stay first, because the stream is aligned on it.
int32_t PutStartTimeFirst(std::array<uint32_t, kMaxEntryPoints>& times, int32_t count,
                          uint32_t startTime) {
  if (count == 0) {
    times[0] = startTime;
    return 1;
  }
  if (times[0] == startTime) return count;
  int32_t kept = std::min(count, kMaxEntryPoints - 1);
  std::copy_backward(times.begin(), times.begin() + kept, times.begin() + kept + 1);
  times[0] = startTime;
  return kept + 1;
}

// Reads the program chain table at `table`; false when its counts or any
// cell do not hold there (what was written stays, the next try overwrites it).
bool ReadTableAt(RecordingInfo& info, const ReadData& data, int64_t table) {
  std::optional<uint32_t> programs = data.BE16(table + kProgramCount);
  std::optional<uint32_t> cells = data.BE16(table + kCellCount);
  if (!programs || !cells) return false;
  info.programCount = static_cast<int32_t>(*programs);
  info.cellCount = static_cast<int32_t>(*cells);
  if (*programs < 1 || *programs > kMaxProgramRecords || *cells < 1 || *cells > static_cast<uint32_t>(kMaxRecordingCells)) return false;

  const int64_t pointers = table + kProgramRecords + int64_t{*programs} * kProgramRecordBytes;
  for (uint32_t i = 0; i < *cells; ++i) {
    std::optional<int64_t> pointer = data.SignedBE32(pointers + int64_t{i} * kCellPointerBytes);
    if (!pointer) return false;
    const int64_t cell = table + kCellPointerBase + *pointer;
    if (cell < 1 || cell > kMaxOffset) return false;
    std::optional<uint32_t> entries = data.BE16(cell + kEntryPointCount);
    if (!entries || *entries > static_cast<uint32_t>(kMaxEntryPoints)) return false;
    std::array<uint32_t, kMaxEntryPoints>& times = info.entryTimes[i];
    for (uint32_t j = 0; j < *entries; ++j) {
      std::optional<uint32_t> time =
          data.BE32(cell + kEntryPoints + int64_t{j} * kEntryPointBytes + kEntryPointTime);
      if (!time) return false;
      times[j] = *time;
    }
    std::optional<uint32_t> start = data.BE32(cell + kCellStartTime);
    if (!start) return false;
    info.entryCount[i] = PutStartTimeFirst(times, static_cast<int32_t>(*entries), *start);
  }
  return true;
}

int ParseTables(RecordingInfo& info, const ReadData& data, int64_t& found) {
  if (!data.StartsWithIdentifier()) return 1;
  std::optional<int64_t> first = data.SignedBE32(kProgramChainTableOffset);
  if (!first) return 1;
  for (int k = 0; k < kTablePositions; ++k) {
    const int64_t table = *first + k * kTablePositionStep;
    if (table < 0 || table > kMaxOffset) return 1;
    if (ReadTableAt(info, data, table)) {
      found = table;
      return 0;
    }
  }
  return 1;
}

// Parses what one read of up to 16 MiB brings from the open file (which is
// positioned at the identifier), closes the file and words any failure.
int ParseOpenFile(RecordingInfo& info, platform::FileHandle file, ChunkBuffer& chunk,
                  platform::UserInterface& ui) {
  size_t got = platform::RawRead(chunk.data(), 1, kReadBytes, file);
  platform::RawClose(file);
  if (got == 0) {
    platform::ShowError(ui, kMessageReadFailed);
    return 1;
  }
  if (ParseRecordingInfoBytes(info, chunk.data(), got) != 0) {
    platform::ShowError(ui, kMessageFormat);
    return 1;
  }
  return 0;
}

// The folder part of a path, ending in the separator ("./" for a bare name).
std::string FolderOf(std::string_view path) {
  size_t cut = path.rfind(platform::kPathSeparator);
  if (cut == std::string_view::npos) return std::string(".") + platform::kPathSeparator;
  return std::string(path.substr(0, cut + 1));
}

// Scans a disc image piece from its start, sector by sector, for the sector
// that begins the management information; the recording's first pack ends
// the search.
int ParseFromDiscImage(RecordingInfo& info, std::string_view imagePath, ChunkBuffer& chunk,
                       platform::UserInterface& ui) {
  const std::string image(imagePath);
  platform::FileHandle file = platform::RawOpen(image.c_str(), "rb");
  if (file == platform::kInvalidHandle) {
    platform::ShowError(ui, image + std::string(kMessageImageOpenFailed));
    return 1;
  }
  uint64_t firstSectorOfBlock = 0;
  for (;;) {
    const size_t got = platform::RawRead(chunk.data(), 1, ChunkBuffer::kBytes, file);
    const size_t sectors = got / kSectorBytes;
    for (size_t k = 0; k < sectors; ++k) {
      const uint8_t* sector = chunk.data() + k * kSectorBytes;
      if (std::memcmp(sector, kIdentifier, kIdentifierBytes) == 0) {
        if (platform::RawSeekTo(file, (firstSectorOfBlock + k) * kSectorBytes) != 0) {
          platform::RawClose(file);
          platform::ShowError(ui, image + std::string(kMessageImageSeekFailed));
          return 1;
        }
        return ParseOpenFile(info, file, chunk, ui);
      }
      if (IsPackSector(sector)) {
        platform::RawClose(file);
        platform::ShowError(ui, image + std::string(kMessageImageNotDetected));
        return 1;
      }
    }
    if (got < ChunkBuffer::kBytes) break;
    firstSectorOfBlock += sectors;
  }
  // The piece ended without either: there is nothing to parse.
  platform::RawClose(file);
  platform::ShowError(ui, kMessageReadFailed);
  return 1;
}

// `text` in Shift-JIS (CP932), cut to `room` bytes; empty when it has no
// place in that set.
std::string ShiftJisText(const std::string& text, size_t room) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* next = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &in, &inLeft, &next, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "";
  out.resize(std::min(out.size() - outLeft, room));
  return out;
}

// The program texts and recording times of `cells` (see BuildVrMangrIfo).
void WriteProgramLabels(std::vector<uint8_t>& bytes, const std::vector<VrMangrCellLabel>& cells, size_t table,
                        size_t programs) {
  const bool labelled = std::any_of(cells.begin(), cells.end(), [](const VrMangrCellLabel& c) {
    return !c.name.empty() || c.recorded.has_value();
  });
  if (!labelled || programs == 0) return;
  bytes[kTextCharacterSet] = kCharacterSetShiftJis;
  const bool onePerCell = programs == cells.size();
  for (size_t p = 0; p < (onePerCell ? programs : 1); ++p) {
    uint8_t* record = bytes.data() + table + kProgramRecords + p * kProgramRecordBytes;
    const std::string text = ShiftJisText(cells[p].name, kProgramTextBytes);
    std::memcpy(record + kProgramText, text.data(), text.size());
  }
  // One recording a cell, after everything else.
  const size_t avfit = (bytes.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  const size_t avfi = avfit + kStreamInfos + kStreamInfoBytes;
  const size_t firstVobInfo = avfi + kVobInfoPointers + cells.size() * kVobInfoPointerBytes;
  constexpr size_t kVobInfoBytes = 23;  // M_VOB_GI
  bytes.resize(firstVobInfo + cells.size() * kVobInfoBytes, 0);
  PutBE32(bytes.data() + kMovieAvFileTable, static_cast<uint32_t>(avfit));
  bytes[avfit + kStreamInfoCount] = 1;
  PutBE16(bytes.data() + avfi + kVobInfoCount, static_cast<uint32_t>(cells.size()));
  for (size_t i = 0; i < cells.size(); ++i) {
    const size_t vobi = firstVobInfo + i * kVobInfoBytes;
    PutBE32(bytes.data() + avfi + kVobInfoPointers + i * kVobInfoPointerBytes, static_cast<uint32_t>(vobi - avfit));
    if (cells[i].recorded) WriteRecordingTime(bytes.data() + vobi + kVobRecordingTime, *cells[i].recorded);
  }
}

}  // namespace

std::vector<uint8_t> BuildVrMangrIfo(const std::vector<VrMangrCellRecipe>& cells, int programCount,
                                     uint32_t tableOffset, const std::vector<VrMangrCellLabel>& labels) {
  const size_t table = tableOffset;
  const size_t programs = static_cast<size_t>(std::max(programCount, 0));
  const size_t pointers = table + kProgramRecords + programs * kProgramRecordBytes;
  size_t end = pointers + cells.size() * kCellPointerBytes;
  const size_t firstCell = end;
  for (const VrMangrCellRecipe& cell : cells) end += kEntryPoints + cell.entryPointTimes.size() * kEntryPointBytes;

  std::vector<uint8_t> bytes(std::max(end, kProgramChainTableOffset + 4), 0);
  std::memcpy(bytes.data(), kRecorderIdentifier, sizeof kRecorderIdentifier - 1);
  PutBE32(bytes.data() + kProgramChainTableOffset, tableOffset);
  PutBE16(bytes.data() + table + kProgramCount, static_cast<uint32_t>(programCount));
  PutBE16(bytes.data() + table + kCellCount, static_cast<uint32_t>(cells.size()));
  // Each program record holds its cell count, as a recorder's does: one cell
  // a program when there are as many programs as cells, else every cell in
  // the first program. Texts and times come only with labels.
  const bool onePerCell = programs == cells.size();
  for (size_t p = 0; p < (onePerCell ? programs : std::min<size_t>(programs, 1)); ++p) {
    PutBE16(bytes.data() + table + kProgramRecords + p * kProgramRecordBytes + kProgramCellCount,
            static_cast<uint32_t>(onePerCell ? 1 : cells.size()));
  }

  size_t cell = firstCell;
  for (size_t i = 0; i < cells.size(); ++i) {
    PutBE32(bytes.data() + pointers + i * kCellPointerBytes, static_cast<uint32_t>(cell - (table + kCellPointerBase)));
    const VrMangrCellRecipe& recipe = cells[i];
    PutBE16(bytes.data() + cell + kCellRecording, static_cast<uint32_t>(i + 1));
    PutBE16(bytes.data() + cell + kEntryPointCount, static_cast<uint32_t>(recipe.entryPointTimes.size()));
    PutBE32(bytes.data() + cell + kCellStartTime, recipe.startTime);
    PutBE32(bytes.data() + cell + kCellEndTime, recipe.endTime);
    for (size_t j = 0; j < recipe.entryPointTimes.size(); ++j) {
      PutBE32(bytes.data() + cell + kEntryPoints + j * kEntryPointBytes + kEntryPointTime, recipe.entryPointTimes[j]);
    }
    cell += kEntryPoints + recipe.entryPointTimes.size() * kEntryPointBytes;
  }
  if (labels.size() == cells.size()) WriteProgramLabels(bytes, labels, table, programs);
  return bytes;
}

int ParseRecordingInfoBytes(RecordingInfo& info, const uint8_t* data, size_t size) {
  const ReadData read(data, data == nullptr ? 0 : size);
  int64_t table = 0;
  info.programs.clear();
  if (ParseTables(info, read, table) == 0) {
    info.programs = ReadRecorderPrograms(data, size, table);
    return 0;
  }
  // A failed parse leaves no counts behind that could be taken as cells.
  info.programCount = 0;
  info.cellCount = 0;
  return 1;
}

int ParseRecordingInfo(RecordingInfo& info, const ConversionSettings& settings, ChunkBuffer& chunk,
                       platform::UserInterface& ui) {
  const std::string_view input = PathText(settings.inputPath);
  // A UDF disc image or drive holds its own in the DVD_RTAV folder.
  if (settings.fromDiscImage != 1) {
    if (const std::optional<size_t> got = ReadUdfManagementFile(settings.inputPath.data(), chunk.data(), kReadBytes)) {
      if (*got == 0) {
        platform::ShowError(ui, kMessageReadFailed);
        return 1;
      }
      if (ParseRecordingInfoBytes(info, chunk.data(), *got) != 0) {
        platform::ShowError(ui, kMessageFormat);
        return 1;
      }
      return 0;
    }
  }
  const std::string folder = FolderOf(input);
  const std::optional<std::string> beside =
      platform::FindEntryIgnoringCase(folder.c_str(), kManagementFileName);

  if (settings.fromDiscImage != 1) {
    if (!beside) {
      platform::ShowError(ui, kMessageNotFound);
      return 1;
    }
    platform::FileHandle file = platform::RawOpen(beside->c_str(), "rb");
    if (file == platform::kInvalidHandle) {
      platform::ShowError(ui, kMessageOpenFailed);
      return 1;
    }
    return ParseOpenFile(info, file, chunk, ui);
  }

  // A management file copied out of the image takes precedence over the image.
  if (beside) {
    platform::FileHandle file = platform::RawOpen(beside->c_str(), "rb");
    if (file != platform::kInvalidHandle) return ParseOpenFile(info, file, chunk, ui);
  }
  return ParseFromDiscImage(info, input, chunk, ui);
}

}  // namespace kestrel
