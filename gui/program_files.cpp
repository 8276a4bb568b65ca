/*
 * Finds a shipped file by trying three places in turn and returning the first path that exists, so
 * a copy beside the program hides an installed one.
 */
#include "gui/program_files.h"

#include "platform/files.h"

#ifndef KESTREL_DATA_DIR
#define KESTREL_DATA_DIR "/usr/share/kestrel"
#endif

namespace kestrel::gui {

std::string ProgramFile(const ProgramPaths& paths, std::string_view name) {
  const std::string beside = paths.programFolder + std::string(name);
  if (platform::PathExists(beside.c_str())) return beside;
  // An installed program: <prefix>/bin/kestrel and <prefix>/share/kestrel/.
  const std::string relocated = paths.programFolder + "../share/kestrel/" + std::string(name);
  if (platform::PathExists(relocated.c_str())) return relocated;
  const std::string installed = std::string(KESTREL_DATA_DIR) + "/" + std::string(name);
  if (platform::PathExists(installed.c_str())) return installed;
  // Callers get a path even when no place has the file.
  return beside;
}

}  // namespace kestrel::gui
