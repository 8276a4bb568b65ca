// Test helpers for the information file writers: a fixture with title
// tables and a folder to write to, title tables filled by hand, field tables
// checked against written bytes, a tmpfs that fills up, and libdvdread as the
// independent reader.
#pragma once

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "core/settings.h"
#include "core/time_code.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel::testing {

inline constexpr size_t kSector = kSectorBytes;

// Title tables (on the heap: they are large) and a fresh folder for the
// information files of each test.
class IfoFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TitleTables> tables = std::make_unique<TitleTables>();
  TempFolder folder;
};

struct CellRecipe {
  int32_t sectors = 100;   // sectors of the cell
  int32_t vobus = 2;       // VOBUs, evenly spaced from the cell's first sector
  int32_t startKind = 0;   // 0 continues the VOB, 1 clock restart, 2 discontinuity
  int32_t chapterStart = 0;
  int32_t seconds = 1;     // playback time
};

// Fills title `t` and the current-title lists as the builder leaves them
// when the title is finished: cells laid end to end from sector 0, VOBUs
// spread over each cell, a time map entry at every second VOBU (bit 31 on
// the first entry of every cell but the first).
inline void FillTitle(TitleTables& tables, int t, const std::vector<CellRecipe>& cells,
                      int32_t width = 720, int32_t height = 480) {
  TitleLayout& title = tables.titles[t];
  title = TitleLayout{};
  title.pictureWidth = width;
  title.pictureHeight = height;
  tables.vobuTotal = 0;
  tables.timeMapTotal = 0;
  int32_t sector = 0;
  int32_t totalSeconds = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    CellEntry& cell = title.cells[c];
    cell.firstSector = sector;
    cell.startKind = static_cast<CellStart>(cells[c].startKind);
    cell.chapterStart = c == 0 ? 1 : cells[c].chapterStart;
    const int32_t step = cells[c].sectors / cells[c].vobus;
    bool firstOfCell = true;
    for (int32_t v = 0; v < cells[c].vobus; ++v) {
      const int32_t nav = sector + v * step;
      tables.vobus[tables.vobuTotal] = VobuEntry{nav, static_cast<uint8_t>(VobFileOfTitleSector(nav)),
                                                 static_cast<uint8_t>(c + 1)};
      if (tables.vobuTotal % 2 == 1) {
        uint32_t entry = static_cast<uint32_t>(nav);
        if (firstOfCell && tables.timeMapTotal > 0) entry |= 0x80000000u;
        tables.timeMap[tables.timeMapTotal++] = entry;
        firstOfCell = false;
      }
      ++tables.vobuTotal;
      cell.lastVobuSector = nav;
    }
    sector += cells[c].sectors;
    cell.lastSector = sector - 1;
    PackTimeCode(cell.cellPlaybackTime, 0, 0, cells[c].seconds, 0);
    totalSeconds += cells[c].seconds;
    title.chapterTotal += cell.chapterStart;
  }
  title.cellTotal = static_cast<int32_t>(cells.size());
  title.cells[cells.size()].firstSector = sector;
  title.bytesWritten = double(sector) * double(kSectorBytes);
  PackTimeCode(title.titlePlaybackTime, 0, totalSeconds / 60, totalSeconds % 60, 0);
}

inline ConversionSettings Settings(int32_t playbackMode = 0, int32_t wideAspect = 0,
                                   int32_t resolution = 0, int32_t audioFormat = 0) {
  ConversionSettings settings;
  settings.playbackMode = playbackMode;
  settings.wideAspect = wideAspect;
  settings.resolution = resolution;
  settings.audioFormat = audioFormat;
  return settings;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

// One expected field: its bytes at `offset` from the start of the file.
struct Field {
  const char* name;
  size_t offset;
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> BE16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline std::vector<uint8_t> BE32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline std::vector<uint8_t> Text(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}
inline std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Checks every field, then that every byte outside the fields is 0.
inline void ExpectFieldsAndZeros(const std::vector<uint8_t>& file, const std::vector<Field>& fields) {
  std::vector<uint8_t> rest = file;
  for (const Field& field : fields) {
    ASSERT_LE(field.offset + field.bytes.size(), file.size()) << field.name;
    std::vector<uint8_t> actual(file.begin() + field.offset,
                                file.begin() + field.offset + field.bytes.size());
    EXPECT_EQ(actual, field.bytes) << field.name << " at 0x" << std::hex << field.offset;
    std::fill(rest.begin() + field.offset, rest.begin() + field.offset + field.bytes.size(), 0);
  }
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != 0) {
      ADD_FAILURE() << "unexpected byte 0x" << std::hex << int(rest[i]) << " at 0x" << i;
      return;
    }
  }
}

// libdvdread over a folder, with its log messages gathered.
struct DvdReader {
  std::vector<std::string> warnings;
  dvd_reader_t* dvd = nullptr;

  static void Log(void* self, dvd_logger_level_t level, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (level == DVD_LOGGER_LEVEL_ERROR || level == DVD_LOGGER_LEVEL_WARN) {
      static_cast<DvdReader*>(self)->warnings.push_back(text);
    }
  }
  explicit DvdReader(const std::string& folder) {
    static const dvd_logger_cb logger = {&DvdReader::Log};
    dvd = DVDOpen2(this, &logger, folder.c_str());
    // Opening a folder logs the search for a disc device and the missing
    // decryption library; only what the information files cause counts.
    warnings.clear();
  }
  ~DvdReader() {
    if (dvd) DVDClose(dvd);
  }
};

struct IfoHandle {
  ifo_handle_t* ifo = nullptr;
  IfoHandle(dvd_reader_t* dvd, int title) : ifo(dvd ? ifoOpen(dvd, title) : nullptr) {}
  ~IfoHandle() {
    if (ifo) ifoClose(ifo);
  }
};

inline std::vector<uint8_t> CommandBytes(const vm_cmd_t& command) {
  return std::vector<uint8_t>(command.bytes, command.bytes + 8);
}

}  // namespace kestrel::testing
