// The language of the program's texts: Japanese (the texts as written) or
// English (their translations from the catalogue, translations/kestrel_en.ts).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

enum class Language { Japanese, English };

// A language named as on the command line ("ja" or "en"), or nothing.
std::optional<Language> LanguageNamed(std::string_view name);

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The language the environment asks for, as Linux programs read it: the
// locale of messages (LC_ALL, else LC_MESSAGES, else LANG) of "C" or
// "POSIX", or none, is Japanese, the program's own language, whatever
// LANGUAGE says; otherwise the first entry of LANGUAGE, else the locale,
// decides: "ja..." is Japanese, any other language English.
Language LanguageOfEnvironment(const EnvironmentLookup& lookup);
// The same of this process's environment.
Language LanguageOfEnvironment();

// The program's language: `--lang ja|en` (or `--lang=ja|en`) among `args`
// overrides the environment's. The option is taken out of `args`; a value
// other than "ja" or "en" leaves `error` saying so.
struct LanguageChoice {
  Language language = Language::Japanese;
  std::vector<char*> rest;  // `args` without the option
  std::string error;
};
LanguageChoice ChooseLanguage(std::span<char* const> args, Language fromEnvironment);

}  // namespace kestrel::platform
