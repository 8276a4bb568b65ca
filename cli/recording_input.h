// The INPUT of the commands that read a recording: a file, or a folder that
// stands for the recording in it (dvdvr/input_folder.h).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "dvdvr/input_file_set.h"
#include "dvdvr/input_folder.h"

namespace kestrel::cli {

// When `input` names a folder: looks for the recording in it, says what was
// found ("kestrel-cli COMMAND: INPUT: ..."; on `out`, or on standard error
// when the folder holds no recording), and for a recording
// replaces `input` by its first file and switches on `followingFiles` and
// `discImage` as the files found need. Nothing when `input` is no folder.
std::optional<FolderRecording> TakeRecordingFromFolder(const char* command, std::string& input,
                                                       bool& followingFiles, bool& discImage, std::FILE* out);

// When `input` is a file whose following file (by the following-file rule:
// VR_MOVIE.VR1 -> VR_MOVIE.VR2, DISC.I01 -> DISC.I02) lies beside it but is
// not to be read, says so on `out`: only `input` is then converted, shown
// or listed, which is seldom what was meant by the first piece of several.
void SayUnreadFollowingFile(const char* command, const std::string& input, std::FILE* out);

// When `input` is named as a disc image piece (*.I01 ...) but is to be read
// as a VRO, says so on `out`: its file system and management sectors would
// be taken for damaged packs.
void SayDiscImagePieceReadAsVro(const char* command, const std::string& input, std::FILE* out);

// When the set read on into its following files and the piece after its
// last one is there (VR_MOVIE.VRO10 after VR_MOVIE.VRO09: the following-file
// rule ends at a last digit 9), says on `out` that it is not read.
void SayPiecesBeyondTheLast(const char* command, const InputFileSet& set, std::FILE* out);

// Whether `found` holds a recording to read.
inline bool HoldsRecording(const FolderRecording& found) {
  return !found.firstFile.empty();
}

}  // namespace kestrel::cli
