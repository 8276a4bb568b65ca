// libFuzzer target: any bytes as LOGO.BMP. The canvas is a fixed array,
// so AddressSanitizer catches any write or read past it or past the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gui/logo_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto canvas = std::make_unique<kestrel::gui::LogoCanvas>();
  kestrel::gui::ReadLogoBitmap(std::span<const uint8_t>(data, size), *canvas);
  return 0;
}
