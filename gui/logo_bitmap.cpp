#include "gui/logo_bitmap.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace kestrel::gui {
namespace {

uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

bool ReadLogoBitmap(std::span<const uint8_t> file, LogoCanvas& canvas) {
  using namespace logo_layout;
  if (file.size() < kHeadersSize) return false;
  if (file[kFileType] != 'B' || file[kFileType + 1] != 'M') return false;
  const uint32_t compression = Le32(file, kCompression);
  if (compression != 0 && compression != 1) return false;

  uint32_t colours = Le32(file, kColoursUsed);
  if (colours == 0 || colours > LogoCanvas::kColours) colours = LogoCanvas::kColours;
  // Widths and heights are signed in the file; a negative one gives no rows.
  const int32_t width = static_cast<int32_t>(Le32(file, kWidth));
  const int32_t height = static_cast<int32_t>(Le32(file, kHeight));
  const uint64_t rowBytes = width > 0 ? (uint64_t(width) + 3) / 4 * 4 : 0;
  const uint64_t rows = height > 0 ? uint64_t(height) : 0;

  size_t at = kHeadersSize;
  for (uint32_t i = 0; i < colours && at + kColourEntryBytes <= file.size(); ++i, at += kColourEntryBytes) {
    canvas.colours[i] = platform::Rgb{file[at + 2], file[at + 1], file[at]};
  }
  // Colours declared but missing from a short file leave the table's rest as it was.
  at = kHeadersSize + size_t{colours} * kColourEntryBytes;
  if (at >= file.size()) return true;

  // The pixel rows are one run of row length x height bytes, copied into
  // the canvas from its first (bottom) row on, and cut where the canvas or
  // the file ends.
  const uint64_t declared = rowBytes * rows;
  const size_t n = static_cast<size_t>(
      std::min<uint64_t>({declared, uint64_t{canvas.pixels.size()}, uint64_t{file.size() - at}}));
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, canvas.pixels.begin());
  return true;
}

bool LoadLogoBitmap(const std::string& path, LogoCanvas& canvas) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The canvas never takes more than its headers, table and pixels; a
  // longer file is read no further.
  constexpr size_t kMostUseful = logo_layout::kHeadersSize +
                                 LogoCanvas::kColours * logo_layout::kColourEntryBytes +
                                 LogoCanvas::kWidth * LogoCanvas::kHeight;
  std::vector<uint8_t> bytes(kMostUseful);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return ReadLogoBitmap(bytes, canvas);
}

}  // namespace kestrel::gui
