// Text of the JSON that `info --json` and `plan --json` print.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrel::cli {

// `text` as a JSON string, quotes included (UTF-8 passes through).
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace kestrel::cli
