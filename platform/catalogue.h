// The catalogue of the program's texts: every Japanese text the user can
// see, with its English translation (made at build time from
// translations/kestrel_en.ts, the one place where translations are kept).
// A text with fields is kept as its format ("%s が開けません."): a shown
// message is matched against the formats and its field values are put into
// the translated format.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/language.h"

namespace kestrel::platform {

struct CatalogueEntry {
  std::string_view source;       // the Japanese text or format
  std::string_view translation;  // English
};

// Every entry, sorted by source.
std::span<const CatalogueEntry> CatalogueEntries();

// The fields of a format in their order ("%s", "%08X", "%d", "%1", ...);
// "%%" is a plain percent sign.
std::vector<std::string> FormatFields(std::string_view format);

// `text` in `language`. A Japanese text is shown in English when the
// catalogue holds it, or a format that it fills (its fields' values are
// translated too where the catalogue holds them), or else line by line;
// what the catalogue does not hold (a file name) stays as it is.
std::string TranslateText(std::string_view text, Language language);

}  // namespace kestrel::platform
