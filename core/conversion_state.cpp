#include "core/conversion_state.h"

#include <cstdio>

namespace kestrel {

std::string VobFileName(int titleNumber, int vobNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_%1u.VOB", static_cast<unsigned>(titleNumber),
                static_cast<unsigned>(vobNumber));
  return name;
}

std::string WorkFileName(int processId, int attempt) {
  char name[48];
  if (attempt == 0) {
    std::snprintf(name, sizeof name, "KESTREL-%d.TMP", processId);
  } else {
    std::snprintf(name, sizeof name, "KESTREL-%d-%d.TMP", processId, attempt);
  }
  return name;
}

std::optional<int> WorkFileProcess(std::string_view name) {
  constexpr std::string_view kPrefix = "KESTREL-";
  constexpr std::string_view kSuffix = ".TMP";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Digits, then optionally '-' and the attempt's digits; no sign, no leading zero.
  const auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 9 && d.front() != '0' &&
           d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const size_t dash = name.find('-');
  const std::string_view process = name.substr(0, dash);
  if (!digits(process) || (dash != std::string_view::npos && !digits(name.substr(dash + 1)))) return std::nullopt;
  int value = 0;
  for (const char c : process) value = value * 10 + (c - '0');
  return value;
}

std::string VtsIfoName(int titleNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", titleNumber);
  return name;
}

std::string VtsBupName(int titleNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02d_0.BUP", titleNumber);
  return name;
}

}  // namespace kestrel
