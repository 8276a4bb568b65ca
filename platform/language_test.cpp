// The language from the environment and from --lang, and the console in
// English.
#include "platform/language.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console_ui.h"

namespace kestrel::platform {
namespace {

TEST(Language, TheEnvironmentChoosesAsLinuxProgramsDo) {
  struct Case {
    std::map<std::string, std::string> environment;
    Language expected;
  };
  const Case cases[] = {
      {{}, Language::Japanese},
      {{{"LANG", "C"}}, Language::Japanese},
      {{{"LANG", "C.UTF-8"}}, Language::Japanese},
      {{{"LANG", "POSIX"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANG", "en_US.UTF-8"}}, Language::English},
      {{{"LANG", "de_DE.UTF-8"}}, Language::English},
      // LC_ALL before LC_MESSAGES before LANG.
      {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LC_ALL", "ja_JP.eucJP"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, Language::English},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}}, Language::Japanese},
      // LANGUAGE's first entry, unless the locale is C.
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:en"}}, Language::Japanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ":en_GB:ja"}}, Language::English},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, Language::Japanese},
  };
  for (const Case& c : cases) {
    const Language chosen = LanguageOfEnvironment([&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    std::string shown;
    for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
    EXPECT_EQ(chosen, c.expected) << shown;
  }
}

TEST(Language, TheLangOptionOverridesAndIsTakenOut) {
  struct Case {
    std::vector<std::string> args;
    Language expected;
    std::vector<std::string> rest;
    bool error;
  };
  const Case cases[] = {
      {{"convert", "--lang", "en", "IN", "OUT"}, Language::English, {"convert", "IN", "OUT"}, false},
      {{"--lang=ja", "info", "IN"}, Language::Japanese, {"info", "IN"}, false},
      {{"info", "IN"}, Language::English, {"info", "IN"}, false},
      {{"info", "--", "--lang", "ja"}, Language::English, {"info", "--", "--lang", "ja"}, false},
      {{"info", "--lang", "fr"}, Language::English, {"info"}, true},
      {{"info", "--lang"}, Language::English, {"info"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.args;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    const LanguageChoice choice = ChooseLanguage(args, Language::English);
    std::vector<std::string> rest(choice.rest.begin(), choice.rest.end());
    EXPECT_EQ(choice.language, c.expected) << c.args.size();
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(!choice.error.empty(), c.error) << choice.error;
  }
}

// The terminal shows captions, messages, questions and the bar in English;
// the Japanese console is as it was.
TEST(Language, TheConsoleSpeaksTheLanguageItWasGiven) {
  for (const Language language : {Language::English, Language::Japanese}) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* output = open_memstream(&text, &length);
    std::FILE* input = fmemopen(const_cast<char*>(""), 0, "r");
    {
      ConsoleOptions options = ConsoleOptionsIn(language);
      options.output = output;
      options.input = input;
      ConsoleUserInterface ui(options);
      ShowError(ui, "入力ファイルが存在しません.");
      AskYesNo(ui, QuestionId::ContinueWithoutChapters, "チャプター継承機能なしで処理を継続しますか？");
      auto window = ui.OpenProgressWindow("VOBUﾎﾟｲﾝﾀ更新中", [] {});
    }
    std::fclose(output);
    std::fclose(input);
    const std::string shown(text, length);
    std::free(text);
    if (language == Language::English) {
      EXPECT_EQ(shown,
                "Error: The input file does not exist.\n"
                "Confirm: Go on without the recording's chapters?\n[y/N] n\n"
                "Updating the VOBU pointers\n");
    } else {
      EXPECT_EQ(shown,
                "エラー: 入力ファイルが存在しません.\n"
                "確認: チャプター継承機能なしで処理を継続しますか？\n[y/N] n\n"
                "VOBUﾎﾟｲﾝﾀ更新中\n");
    }
  }
  ProgressLine line;
  line.fraction = 0.5;
  line.secondsLeft = 90;
  line.language = Language::English;
  EXPECT_NE(FormatProgressLine(line).find("  0:01:30 left"), std::string::npos) << FormatProgressLine(line);
}

}  // namespace
}  // namespace kestrel::platform
