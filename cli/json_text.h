// Text of the JSON that `info --json` and `plan --json` print: valid UTF-8
// always, whatever bytes a file name holds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console_ui.h"

namespace kestrel::cli {

// `text` as a JSON string, quotes included. Well-formed UTF-8 passes
// through; bytes that are no UTF-8 character become U+FFFD (one for each
// stray byte or cut-off character).
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const size_t length = platform::Utf8CharacterLength(text, at);
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      at += platform::Utf8InvalidLength(text, at);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += text[at];
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out + "\"";
}

// A file name as JSON members: `"key": "the name"`, and when the name's
// bytes are not all UTF-8 (the name then shows U+FFFD for them), also
// `"keyBytes": "its bytes in hexadecimal"`, from which a script can take the
// exact name.
inline std::string JsonNameMembers(std::string_view key, std::string_view name) {
  std::string members = JsonString(key) + ": " + JsonString(name);
  bool utf8 = true;
  for (size_t at = 0; at < name.size() && utf8;) {
    const size_t length = platform::Utf8CharacterLength(name, at);
    utf8 = length != 0;
    at += length;
  }
  if (utf8) return members;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    hex += kHex[c >> 4];
    hex += kHex[c & 0x0F];
  }
  return members + ", " + JsonString(std::string(key) + "Bytes") + ": \"" + hex + "\"";
}

}  // namespace kestrel::cli
