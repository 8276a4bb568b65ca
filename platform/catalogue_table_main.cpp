// Turns the translation catalogue (a .ts file: <message> elements with a
// <source> and a <translation>) into a C++ table of source and translation,
// sorted by source, for the programs that have no Qt. Entries of every
// context are taken; a source met twice must have the same translation.
//
//   kestrel-catalogue-table CATALOGUE.ts TABLE.inc
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The text of an element's content with the XML character references resolved.
bool DecodeXml(const std::string& raw, std::string& text) {
  text.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    const size_t end = raw.find(';', i);
    if (end == std::string::npos) return false;
    const std::string name = raw.substr(i + 1, end - i - 1);
    if (name == "amp") text += '&';
    else if (name == "lt") text += '<';
    else if (name == "gt") text += '>';
    else if (name == "quot") text += '"';
    else if (name == "apos") text += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      unsigned long code = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
      if (code < 0x80) {
        text += static_cast<char>(code);
      } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      return false;
    }
    i = end;
  }
  return true;
}

// The content of the first <tag> element in `block`, or false without one.
bool ElementText(const std::string& block, const std::string& tag, std::string& text) {
  const size_t open = block.find("<" + tag);
  if (open == std::string::npos) return false;
  const size_t contentStart = block.find('>', open);
  if (contentStart == std::string::npos) return false;
  if (block[contentStart - 1] == '/') {  // <translation/>: empty
    text.clear();
    return true;
  }
  const size_t close = block.find("</" + tag + ">", contentStart);
  if (close == std::string::npos) return false;
  return DecodeXml(block.substr(contentStart + 1, close - contentStart - 1), text);
}

// `text` as a C++ string literal: bytes outside printable ASCII as octal escapes.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestrel-catalogue-table CATALOGUE.ts TABLE.inc\n";
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string ts = whole.str();
  std::map<std::string, std::string> entries;
  for (size_t at = ts.find("<message"); at != std::string::npos; at = ts.find("<message", at + 1)) {
    const size_t end = ts.find("</message>", at);
    if (end == std::string::npos) {
      std::cerr << argv[1] << ": a <message> is not closed\n";
      return 1;
    }
    const std::string block = ts.substr(at, end - at);
    std::string source, translation;
    if (!ElementText(block, "source", source) || !ElementText(block, "translation", translation)) {
      std::cerr << argv[1] << ": a <message> without a readable <source> and <translation>\n";
      return 1;
    }
    const auto [kept, added] = entries.emplace(source, translation);
    if (!added && kept->second != translation) {
      std::cerr << argv[1] << ": \"" << source << "\" has two translations: \"" << kept->second << "\" and \""
                << translation << "\"\n";
      return 1;
    }
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Made from " << argv[1] << " by kestrel-catalogue-table; not to be edited.\n";
  for (const auto& [source, translation] : entries) {
    out << "{" << Literal(source) << ", " << Literal(translation) << "},\n";
  }
  return out ? 0 : 1;
}
