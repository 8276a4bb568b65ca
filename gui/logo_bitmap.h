// The start-up picture LOGO.BMP: a Windows bitmap file read into a fixed
// 320 x 200 canvas of one byte per pixel with a 256-entry colour table.
// What the file declares beyond the canvas (more rows, longer rows, more
// colours) is cut off; nothing is written past the canvas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ui.h"

namespace kestrel::gui {

struct LogoCanvas {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  static constexpr int kColours = 256;
  std::array<platform::Rgb, kColours> colours{};  // all black until loaded
  // Rows of kWidth bytes, bottom row first (as the file stores them).
  std::array<uint8_t, kWidth * kHeight> pixels{};
};

// Byte layout of the file as the loader reads it (little-endian).
namespace logo_layout {
inline constexpr size_t kFileType = 0;         // "BM"
inline constexpr size_t kFileHeaderSize = 14;
inline constexpr size_t kWidth = 18;           // pixels; a row is (width + 3) / 4 * 4 bytes
inline constexpr size_t kHeight = 22;          // rows
inline constexpr size_t kCompression = 30;     // 0 or 1
inline constexpr size_t kColoursUsed = 46;     // 0 or more than 256: 256
inline constexpr size_t kHeadersSize = 54;     // file header + 40-byte information header
inline constexpr size_t kColourEntryBytes = 4; // blue, green, red, reserved
}  // namespace logo_layout

// Reads the file's bytes into `canvas`: colour table right after the two
// headers, pixel rows right after the table as one run of bytes from the
// canvas's bottom row on (the file's pixel data offset is not consulted). Returns false, leaving the canvas as it was, when the
// file is not "BM" or has another compression than 0 or 1, or is shorter
// than its headers. A file shorter than its table or rows fills what it has.
bool ReadLogoBitmap(std::span<const uint8_t> file, LogoCanvas& canvas);
// Loads `path`; false (the canvas unchanged) when it cannot be read.
bool LoadLogoBitmap(const std::string& path, LogoCanvas& canvas);

}  // namespace kestrel::gui
