#include "dvdvr/input_folder.h"

#include <string_view>
#include <vector>

#include "core/text.h"
#include "dvdvr/recording_info.h"
#include "platform/files.h"

namespace kestrel {
namespace {

// The first regular file of `folder` whose name matches `pattern`, for which
// `wanted` holds; empty when there is none.
template <typename Wanted>
std::string FirstFile(const std::string& folder, std::string_view pattern, Wanted wanted) {
  for (const platform::DirectoryEntry& entry : platform::ListFolder(folder.c_str(), pattern)) {
    if (!entry.IsFolder() && wanted(entry.name)) return folder + entry.name;
  }
  return {};
}

bool AnyName(const std::string&) { return true; }

// A disc's still pictures and sound-only recordings have VRO files of their own.
bool IsMovieVro(const std::string& name) {
  return !EqualsIgnoringCase(name, "VR_STILL.VRO") && !EqualsIgnoringCase(name, "VR_AUDIO.VRO");
}

}  // namespace

FolderRecording FindRecordingInFolder(const std::string& given) {
  FolderRecording found;
  std::string folder = given;
  if (folder.empty() || folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  if (const auto disc = platform::FindEntryIgnoringCase(folder.c_str(), kDiscFolderName)) {
    const auto entry = platform::LookUpPath(disc->c_str());
    if (entry && entry->IsFolder()) folder = *disc + platform::kPathSeparator;
  }
  found.folder = folder;

  std::string file;
  if (const auto movie = platform::FindEntryIgnoringCase(folder.c_str(), kMovieFileName)) {
    const auto entry = platform::LookUpPath(movie->c_str());
    if (entry && !entry->IsFolder()) file = *movie;
  }
  if (file.empty()) file = FirstFile(folder, "*.VRO", IsMovieVro);
  if (!file.empty()) {
    found.kind = FolderRecording::Kind::Vro;
  } else if (!(file = FirstFile(folder, "*.VR1", AnyName)).empty()) {
    found.kind = FolderRecording::Kind::VroPieces;
    found.followingFiles = true;
  } else if (!(file = FirstFile(folder, "*.I01", AnyName)).empty()) {
    found.kind = FolderRecording::Kind::DiscImage;
    found.followingFiles = true;
    found.discImage = true;
  } else if (platform::FindEntryIgnoringCase(folder.c_str(), vr_mangr::kFileName)) {
    found.kind = FolderRecording::Kind::ManagementOnly;
  }
  found.firstFile = file;
  return found;
}

std::string DescribeFolderRecording(const FolderRecording& found) {
  const std::string name =
      found.firstFile.size() > found.folder.size() ? found.firstFile.substr(found.folder.size()) : found.firstFile;
  switch (found.kind) {
    case FolderRecording::Kind::Vro: return "the recording " + name + " in " + found.folder;
    case FolderRecording::Kind::VroPieces:
      return "the recording in pieces from " + name + " on, in " + found.folder;
    case FolderRecording::Kind::DiscImage:
      return "the disc image in pieces from " + name + " on, in " + found.folder;
    case FolderRecording::Kind::ManagementOnly:
      return "only " + std::string(vr_mangr::kFileName) + " (no VRO file, no pieces) in " + found.folder;
    case FolderRecording::Kind::None: break;
  }
  return "no recording in " + found.folder + " (no " + kDiscFolderName + " folder, no *.VRO, no pieces *.VR1 " +
         "..., no disc image pieces *.I01 ...)";
}

}  // namespace kestrel
