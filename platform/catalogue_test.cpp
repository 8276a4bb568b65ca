// The catalogue: messages put into English with their fields, and a scan of
// the program's sources and forms for texts that have no English yet.
#include "platform/catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Catalogue, MessagesAreTranslatedWithTheirFields) {
  struct Case {
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {
      {"エラー", "Error"},
      {"入力ファイルが存在しません.", "The input file does not exist."},
      // A path with Japanese in it is a field's value and stays as it is.
      {"/tmp/録画 1.VRO が開けません.\nまたは、切り出し範囲が妥当ではありません.",
       "/tmp/録画 1.VRO cannot be opened.\nOr the cut range is not valid."},
      {"/tmp/A.I01 が開けません.", "/tmp/A.I01 cannot be opened."},
      {"正常終了しました（NG PACK数=12）.", "The conversion finished successfully (damaged packs: 12)."},
      {"PACKヘッダが異常です（データが部分的に壊れています：PACK No.=0001A2F0h）.\n"
       "処理を続行しますか（軽微な損傷の場合は、正常に再生される可能性があります）？",
       "A pack header is damaged (part of the data is broken: PACK No.=0001A2F0h).\nGo on? (Slight damage may "
       "still play normally.)"},
      // A message made of several, line by line.
      {"変換処理を中止しました.\n作成途中のファイル /out/VTS_01_1.VOB が削除できません.",
       "The conversion was stopped.\nThe unfinished file /out/VTS_01_1.VOB cannot be deleted."},
      // Fields whose values the catalogue holds are translated too.
      {"設定されたｱｽﾍﾟｸﾄ比・音声が入力ファイルの内容と異なります.\n  音声：ﾘﾆｱPCM（入力ファイル：MPEG1）\n"
       "入力ファイルの値で変換しますか？",
       "The chosen aspect ratio or audio differs from the input file's.\n  Audio: Linear PCM (input file: MPEG1)\n"
       "Convert with the input file's values?"},
      // A number field takes digits only; what matches nothing stays.
      {"正常終了しました（NG PACK数=many）.", "正常終了しました（NG PACK数=many）."},
      {"kestrel-cli convert: give INPUT and OUTPUT_FOLDER", "kestrel-cli convert: give INPUT and OUTPUT_FOLDER"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateText(c.japanese, Language::English), c.english);
    EXPECT_EQ(TranslateText(c.japanese, Language::Japanese), c.japanese);
  }
}

TEST(Catalogue, EveryTranslationKeepsTheFieldsOfItsText) {
  for (const CatalogueEntry& e : CatalogueEntries()) {
    EXPECT_FALSE(e.translation.empty()) << e.source;
    std::vector<std::string> source = FormatFields(e.source);
    std::vector<std::string> translation = FormatFields(e.translation);
    // Qt's numbered fields may change their order.
    if (!source.empty() && source[0].size() == 2 && source[0][1] >= '1' && source[0][1] <= '9') {
      std::sort(source.begin(), source.end());
      std::sort(translation.begin(), translation.end());
    }
    EXPECT_EQ(source, translation) << e.source << " -> " << e.translation;
  }
}

// ---- Every user-visible text of the program has an English translation ----

// Whether `text` holds kana, kanji or full- or half-width forms.
bool HasJapanese(const std::string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 != 0xE3 && !(b0 >= 0xE4 && b0 <= 0xE9) && b0 != 0xEF) continue;
    const unsigned code = (b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct FoundText {
  std::string text;
  std::string where;  // file:line
  bool whole;         // shown as it stands (a form's text), not a piece of a message
};

// The string literals of C++ code outside comments, adjacent ones joined,
// escapes resolved.
void LiteralsOfCode(const std::string& code, const std::string& file, std::vector<FoundText>& found) {
  size_t line = 1;
  std::string joined;
  size_t joinedLine = 0;
  bool joining = false;
  auto flush = [&] {
    if (joining) found.push_back({joined, file + ":" + std::to_string(joinedLine), false});
    joined.clear();
    joining = false;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
      while (i < code.size() && code[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
      const size_t end = code.find("*/", i + 2);
      for (size_t j = i; j < std::min(end, code.size()); ++j) line += code[j] == '\n';
      i = end == std::string::npos ? code.size() : end + 1;
      continue;
    }
    if (c == '\'') {  // a character literal
      i += code[i + 1] == '\\' ? 3 : 2;
      continue;
    }
    if (c != '"') {
      flush();
      continue;
    }
    if (!joining) {
      joining = true;
      joinedLine = line;
    }
    for (++i; i < code.size() && code[i] != '"'; ++i) {
      if (code[i] != '\\') {
        joined += code[i];
        continue;
      }
      const char e = code[++i];
      joined += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
  }
  flush();
}

std::string DecodeXml(std::string text) {
  for (const auto& [entity, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                      {"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::string(entity).size(), plain);
  }
  return text;
}

void TextsOfForm(const std::string& form, const std::string& file, std::vector<FoundText>& found) {
  for (size_t at = form.find("<string>"); at != std::string::npos; at = form.find("<string>", at + 1)) {
    const size_t end = form.find("</string>", at);
    if (end == std::string::npos) break;
    const size_t line = 1 + static_cast<size_t>(std::count(form.begin(), form.begin() + static_cast<long>(at), '\n'));
    found.push_back({DecodeXml(form.substr(at + 8, end - at - 8)), file + ":" + std::to_string(line), true});
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && (text[start] == '\n' || text[start] == ' ')) ++start;
  return text.substr(start);
}

// Japanese strings that are no text the user reads: the font names the
// forms ask for.
const std::set<std::string> kNotShown = {"ＭＳ ゴシック", "ＭＳ Ｐゴシック"};

TEST(Catalogue, EveryTextTheUserSeesHasAnEnglishTranslation) {
  const fs::path root = KESTREL_SOURCE_DIR;
  std::vector<FoundText> found;
  for (const char* folder : {"platform", "core", "dvdvr", "authoring", "preview", "menu", "app", "conversion", "cli",
                             "gui"}) {
    if (!fs::exists(root / folder)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const std::string file = fs::relative(entry.path(), root).string();
      const std::string ext = entry.path().extension().string();
      if (ext == ".ui") {
        TextsOfForm(ReadFile(entry.path()), file, found);
        continue;
      }
      if (ext != ".cpp" && ext != ".h") continue;
      // Tests, benchmarks and fuzz targets show nothing to users.
      if (name.find("_test") != std::string::npos || name.ends_with("_bench.cpp") || name.ends_with("_fuzz.cpp")) {
        continue;
      }
      const std::string code = ReadFile(entry.path());
      if (code.find("#include <gtest/gtest.h>") != std::string::npos) continue;
      LiteralsOfCode(code, file, found);
    }
  }
  ASSERT_GT(found.size(), 100u) << "the sources were not found in " << root;

  std::vector<std::string_view> sources;
  for (const CatalogueEntry& e : CatalogueEntries()) sources.push_back(e.source);
  int missing = 0;
  for (const FoundText& f : found) {
    const std::string text = f.whole ? f.text : Trimmed(f.text);
    if (!HasJapanese(text) || kNotShown.contains(text)) continue;
    // A message's piece is covered by the message's whole text or format.
    const bool covered = std::any_of(sources.begin(), sources.end(), [&](std::string_view s) {
      return f.whole ? s == text : s.find(text) != std::string_view::npos;
    });
    if (!covered) {
      ++missing;
      ADD_FAILURE() << f.where << ": \"" << text << "\" has no English: add it to translations/kestrel_en.ts "
                    << "(a <message> with its <source> and <translation>; a message with values as its "
                       "format, \"%s\" and \"%d\" where they go)";
    }
  }
  EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace kestrel::platform
