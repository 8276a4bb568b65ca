#include "platform/language.h"

#include <cstdlib>

namespace kestrel::platform {
namespace {

constexpr std::string_view kOptionLanguage = "--lang";

bool IsJapanese(std::string_view locale) { return locale.substr(0, 2) == "ja"; }

// "C", "POSIX" and their encodings ("C.UTF-8") name no language.
bool IsPlainLocale(std::string_view locale) {
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  return name.empty() || name == "C" || name == "POSIX";
}

std::string_view Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "ja") return Language::Japanese;
  if (name == "en") return Language::English;
  return std::nullopt;
}

Language LanguageOfEnvironment(const EnvironmentLookup& lookup) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Value(lookup, name);
    if (!locale.empty()) break;
  }
  if (IsPlainLocale(locale)) return Language::Japanese;
  std::string_view languages = Value(lookup, "LANGUAGE");
  while (!languages.empty()) {
    const size_t colon = languages.find(':');
    const std::string_view first = languages.substr(0, colon);
    if (!first.empty()) return IsJapanese(first) ? Language::Japanese : Language::English;
    languages = colon == std::string_view::npos ? std::string_view() : languages.substr(colon + 1);
  }
  return IsJapanese(locale) ? Language::Japanese : Language::English;
}

Language LanguageOfEnvironment() {
  return LanguageOfEnvironment([](const char* name) { return std::getenv(name); });
}

LanguageChoice ChooseLanguage(std::span<char* const> args, Language fromEnvironment) {
  LanguageChoice choice;
  choice.language = fromEnvironment;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    std::optional<std::string_view> value;
    if (word == kOptionLanguage) {
      if (i + 1 == args.size()) {
        choice.error = "--lang needs ja or en";
        continue;
      }
      value = args[++i];
    } else if (word.starts_with("--lang=")) {
      value = word.substr(kOptionLanguage.size() + 1);
    } else if (word == "--") {
      // What follows are names, not options.
      choice.rest.insert(choice.rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (!value) {
      choice.rest.push_back(args[i]);
      continue;
    }
    if (std::optional<Language> named = LanguageNamed(*value)) {
      choice.language = *named;
    } else {
      choice.error = "--lang takes ja or en, not '" + std::string(*value) + "'";
    }
  }
  return choice;
}

}  // namespace kestrel::platform
