/*
 * Turns a folder given as input into the recording's first file, and prints notices about files
 * lying beside the input that a command will not read, or will read in an unexpected way.
 * TakeRecordingFromFolder may change the input and both switches, so it has to run before anything
 * that depends on them. The other functions change nothing and stay silent when there is nothing
 * to tell. File names and paths pass through TerminalText before they are printed.
 */
#include "cli/recording_input.h"

#include "core/settings.h"
#include "dvdvr/input_file_set.h"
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
    // Replaced only after the message above, which names the folder as the user gave it.
    input = found.firstFile;
    // A switch that is already on stays on, even when the files found do not need it.
    followingFiles = followingFiles || found.followingFiles;
    discImage = discImage || found.discImage;
  }
  return found;
}

void SayUnreadFollowingFile(const char* command, const std::string& input, std::FILE* out) {
  const std::string following = FollowingFileBeside(input);
  if (following.empty()) return;
  const auto name = [](const std::string& path) {
    // For a path without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // path is the name.
    return platform::TerminalText(path.substr(path.find_last_of('/') + 1));
  };
  std::fprintf(out, "kestrel-cli %s: %s follows %s and is not read: only %s is; --following-files reads on\n",
               command, name(following).c_str(), name(input).c_str(), name(input).c_str());
  std::fflush(out);
}

void SayDiscImagePieceReadAsVro(const char* command, const std::string& input, std::FILE* out) {
  const std::string name = input.substr(input.find_last_of('/') + 1);
  // The name is tested first, so the file system is asked only about inputs named as pieces.
  if (!IsDiscImagePieceName(name)) return;
  const auto entry = platform::LookUpPath(input.c_str());
  if (!entry || !entry->IsRegularFile()) return;
  std::fprintf(out,
               "kestrel-cli %s: %s is named as a disc image piece but is read as a VRO; --disc-image reads only "
               "its packs, and VR_MANGR.IFO from inside it\n",
               command, platform::TerminalText(name).c_str());
  std::fflush(out);
}

void SayPiecesBeyondTheLast(const char* command, const InputFileSet& set, std::FILE* out) {
  // Empty when there is no such piece to report.
  const std::string next = PieceBeyondTheLastBeside(set);
  if (next.empty()) return;
  std::fprintf(out, "kestrel-cli %s: %s is not read: the pieces of a recording are read up to the one numbered 9\n",
               command, platform::TerminalText(next.substr(next.find_last_of('/') + 1)).c_str());
  std::fflush(out);
}

}  // namespace kestrel::cli
