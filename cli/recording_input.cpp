#include "cli/recording_input.h"

#include "platform/console_ui.h"
#include "platform/files.h"

namespace kestrel::cli {

std::optional<FolderRecording> TakeRecordingFromFolder(const char* command, std::string& input,
                                                       bool& followingFiles, bool& discImage, std::FILE* out) {
  const auto entry = platform::LookUpPath(input.c_str());
  if (!entry || !entry->IsFolder()) return std::nullopt;
  FolderRecording found = FindRecordingInFolder(input);
  // A folder without a recording is the command's failure: said on standard error.
  std::FILE* says = HoldsRecording(found) ? out : stderr;
  std::fprintf(says, "kestrel-cli %s: %s: %s\n", command, platform::TerminalText(input).c_str(),
               platform::TerminalText(DescribeFolderRecording(found)).c_str());
  std::fflush(says);
  if (HoldsRecording(found)) {
    input = found.firstFile;
    followingFiles = followingFiles || found.followingFiles;
    discImage = discImage || found.discImage;
  }
  return found;
}

}  // namespace kestrel::cli
