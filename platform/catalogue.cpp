/*
 * Translates a shown text by exact lookup first, then by finding the source format that could have
 * produced it. A format is split into literal and field pieces, the text is matched against them
 * with backtracking, and the captured values are put into the pieces of the translated format.
 * Only when the whole text finds nothing is it split at line breaks and each line tried alone. The
 * one shared state is a constant table, so calls do not depend on each other or on their order.
 */
#include "platform/catalogue.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrel::platform {
namespace {

// The rows must be in ascending byte order of source, because Exact searches them by halving.
constexpr CatalogueEntry kEntries[] = {
#include "catalogue_table.inc"
};

// Defined for every char value, including the negative ones that bytes above 0x7F give where char
// is signed; std::isdigit is not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A piece of a format: literal text, or a field of the kind its conversion says.
struct Piece {
  enum Kind { Literal, Text, Decimal, Hex } kind = Literal;
  // In a literal "%%" has already become "%", so it compares directly with shown text.
  std::string text;  // the literal, or the field as written
};

// The length of the field at format[at] (a '%'), or 0 when none begins there.
size_t FieldLength(std::string_view format, size_t at, Piece::Kind& kind) {
  size_t i = at + 1;
  // Zero is left out so that "%08X" goes on to the printf branch, which gives length 4 and Hex.
  if (i < format.size() && IsDigit(format[i]) && format[i] != '0') {  // %1 .. %9: a Qt argument
    kind = Piece::Text;
    return 2;
  }
  while (i < format.size() && (IsDigit(format[i]) || format[i] == '-' || format[i] == '.')) ++i;
  while (i < format.size() && (format[i] == 'l' || format[i] == 'z' || format[i] == 'h')) ++i;
  if (i >= format.size()) return 0;
  switch (format[i]) {
    case 's': kind = Piece::Text; break;
    case 'd': case 'i': case 'u': kind = Piece::Decimal; break;
    case 'x': case 'X': kind = Piece::Hex; break;
    default: return 0;
  }
  return i + 1 - at;
}

// Neighbouring literal characters are gathered into one piece, and a '%' that begins no field
// stays literal. "100%% %d" gives the literal "100% " and the field "%d".
std::vector<Piece> Pieces(std::string_view format) {
  std::vector<Piece> pieces;
  std::string literal;
  for (size_t i = 0; i < format.size();) {
    Piece::Kind kind = Piece::Literal;
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    const size_t length = format[i] == '%' ? FieldLength(format, i, kind) : 0;
    if (length == 0) {
      literal += format[i++];
      continue;
    }
    if (!literal.empty()) pieces.push_back({Piece::Literal, std::move(literal)});
    // A moved-from string has an unspecified value, so it is emptied before it gathers the next
    // literal.
    literal.clear();
    pieces.push_back({kind, std::string(format.substr(i, length))});
    i += length;
  }
  if (!literal.empty()) pieces.push_back({Piece::Literal, std::move(literal)});
  return pieces;
}

// Matches `text` against pieces[from...], collecting the field values.
bool Match(const std::vector<Piece>& pieces, size_t from, std::string_view text, std::vector<std::string>& values) {
  // Text left over after the last piece is a failure, which makes an earlier field try a longer
  // value. With "%s-%s" and "a-b-c" the values are "a" and "b-c".
  if (from == pieces.size()) return text.empty();
  const Piece& piece = pieces[from];
  if (piece.kind == Piece::Literal) {
    return text.starts_with(piece.text) && Match(pieces, from + 1, text.substr(piece.text.size()), values);
  }
  // A field takes the shortest value after which the rest matches.
  for (size_t length = piece.kind == Piece::Text ? 0 : 1; length <= text.size(); ++length) {
    if (length > 0) {
      const char c = text[length - 1];
      const bool fits = piece.kind == Piece::Text || (piece.kind == Piece::Decimal && (IsDigit(c) || (c == '-' && length == 1))) ||
                        (piece.kind == Piece::Hex && IsHexDigit(c));
      // Every longer value would contain this character too.
      if (!fits) break;
    }
    values.emplace_back(text.substr(0, length));
    if (Match(pieces, from + 1, text.substr(length), values)) return true;
    // Undoing the push leaves `values` as it was on entry whenever the match fails.
    values.pop_back();
  }
  return false;
}

const CatalogueEntry* Exact(std::string_view text) {
  const auto* found = std::lower_bound(std::begin(kEntries), std::end(kEntries), text,
                                       [](const CatalogueEntry& e, std::string_view t) { return e.source < t; });
  return found != std::end(kEntries) && found->source == text ? found : nullptr;
}

// A text that is itself a format matches exactly and returns the translated format with its fields
// unfilled.
std::optional<std::string> TranslateWhole(std::string_view text) {
  if (const CatalogueEntry* entry = Exact(text)) return std::string(entry->translation);
  // The format that the text fills with the most of its own words.
  const CatalogueEntry* best = nullptr;
  std::vector<std::string> bestValues;
  size_t bestLiteral = 0;
  for (const CatalogueEntry& entry : kEntries) {
    if (entry.source.find('%') == std::string_view::npos) continue;
    const std::vector<Piece> pieces = Pieces(entry.source);
    size_t literal = 0;
    for (const Piece& p : pieces) literal += p.kind == Piece::Literal ? p.text.size() : 0;
    // Only strictly more literal bytes replace the best, so the earlier entry wins a tie. A format
    // of fields alone, such as "%s", would match almost anything and is passed over.
    if (literal <= bestLiteral || literal == 0) continue;
    std::vector<std::string> values;
    if (!Match(pieces, 0, text, values)) continue;
    best = &entry;
    bestValues = std::move(values);
    bestLiteral = literal;
  }
  if (best == nullptr) return std::nullopt;
  std::string out;
  size_t next = 0;  // the next field in order, for printf fields
  for (const Piece& piece : Pieces(best->translation)) {
    if (piece.kind == Piece::Literal) {
      out += piece.text;
      continue;
    }
    size_t index = next++;
    // A numbered field picks its value by its digit, so "%2" takes bestValues[1] and a translation
    // can reorder the values.
    if (piece.text.size() == 2 && IsDigit(piece.text[1])) index = static_cast<size_t>(piece.text[1] - '1');
    // A field with no captured value adds nothing to the output.
    if (index >= bestValues.size()) continue;
    const std::string& value = bestValues[index];
    const CatalogueEntry* named = Exact(value);
    out += named != nullptr ? std::string(named->translation) : value;
  }
  return out;
}

}  // namespace

std::span<const CatalogueEntry> CatalogueEntries() { return kEntries; }

std::vector<std::string> FormatFields(std::string_view format) {
  std::vector<std::string> fields;
  for (const Piece& piece : Pieces(format)) {
    if (piece.kind != Piece::Literal) fields.push_back(piece.text);
  }
  return fields;
}

std::string TranslateText(std::string_view text, Language language) {
  if (language == Language::Japanese || text.empty()) return std::string(text);
  // The whole text goes first because a source, or a field's value, may itself span lines.
  if (std::optional<std::string> whole = TranslateWhole(text)) return *whole;
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  std::string out;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    std::optional<std::string> translated = line.empty() ? std::nullopt : TranslateWhole(line);
    out += translated ? *translated : std::string(line);
    // Leaving before the newline is added keeps the line breaks as they were: "a\n" ends with an
    // empty last line and gains no second break.
    if (end == std::string_view::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

}  // namespace kestrel::platform
