// The files that ship with the program (LOGO.BMP, README.HTM, README_EN.HTM): beside the
// executable, or in the installed data folder when they are not there.
#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/language.h"

namespace kestrel::gui {

// `name` in the program folder when it is there, else in the data folder
// (share/kestrel beside the program's bin folder, then the folder the build
// was configured to install into).
std::string ProgramFile(const ProgramPaths& paths, std::string_view name);
// The help document in `language` (README.HTM, or README_EN.HTM in English).
inline std::string HelpDocumentPath(const ProgramPaths& paths,
                                    platform::Language language = platform::Language::Japanese) {
  return ProgramFile(paths, language == platform::Language::English ? "README_EN.HTM" : "README.HTM");
}
inline std::string LogoPath(const ProgramPaths& paths) { return ProgramFile(paths, "LOGO.BMP"); }

}  // namespace kestrel::gui
