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
