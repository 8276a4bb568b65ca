#include "dvdvr/input_folder.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "dvdvr/program_stream.h"
#include "dvdvr/recording_info.h"
#include "platform/files.h"

namespace kestrel {
namespace {

// A VRO's first packs lie in its first sectors; a recorder's file that holds
// none in its first MiB is no recording.
constexpr size_t kPackSearchBytes = 1048576;

std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// "VR" or "VRO" (any case), then digits; the number's digits, or empty.
std::string_view PieceNumber(std::string_view name) {
  std::string_view ext = Extension(name);
  if (ext.size() < 3 || !EqualsIgnoringCase(ext.substr(0, 2), "VR")) return {};
  ext.remove_prefix(2);
  if (ext.front() == 'O' || ext.front() == 'o') ext.remove_prefix(1);
  if (ext.empty() || ext.find_first_not_of("0123456789") != std::string_view::npos) return {};
  return ext;
}

// A disc's still pictures and sound-only recordings have VRO files of their own.
bool IsMovieVro(std::string_view name) {
  return IsVroName(name) && !EqualsIgnoringCase(name, "VR_STILL.VRO") && !EqualsIgnoringCase(name, "VR_AUDIO.VRO");
}

// Why the file `path` cannot be the recording; nothing when it can.
// `needPacks`: it must hold a pack sector within its first MiB.
std::optional<std::string> Unusable(const std::string& path, bool needPacks) {
  const auto entry = platform::LookUpPath(path.c_str());
  if (!entry) {
    return platform::IdentityOfPath(path.c_str(), false) ? "a link that leads nowhere" : "gone";
  }
  if (entry->IsFolder()) return "a folder";
  if (entry->IsRegularFile() && entry->size == 0) return "empty";
  const platform::FileHandle file = platform::RawOpen(path.c_str(), "rb");
  if (file == platform::kInvalidHandle) return "cannot be opened";
  if (!needPacks) {
    platform::RawClose(file);
    return std::nullopt;
  }
  const auto buffer = std::make_unique<uint8_t[]>(kPackSearchBytes);
  bool failed = false;
  const size_t got = platform::RawRead(buffer.get(), 1, kPackSearchBytes, file, &failed);
  platform::RawClose(file);
  for (size_t at = 0; at + kSectorBytes <= got; at += kSectorBytes) {
    if (IsPackSector(buffer.get() + at)) return std::nullopt;
  }
  return failed ? "cannot be read" : "holds no MPEG pack";
}

struct Candidate {
  std::string path;
  FolderRecording::Kind kind;
};

}  // namespace

bool IsVroName(std::string_view name) { return EqualsIgnoringCase(Extension(name), "VRO"); }

bool IsFirstVroPieceName(std::string_view name) {
  const std::string_view number = PieceNumber(name);
  return !number.empty() && number.back() == '1' && number.find_first_not_of('0') == number.size() - 1;
}

bool IsVroPieceName(std::string_view name) { return !PieceNumber(name).empty(); }

bool IsDiscImagePieceName(std::string_view name) {
  const std::string_view ext = Extension(name);
  return ext.size() == 3 && (ext[0] == 'I' || ext[0] == 'i') && ext[1] == '0' && ext[2] >= '1' && ext[2] <= '9';
}

FolderRecording FindRecordingInFolder(const std::string& given) {
  FolderRecording found;
  std::string folder = given;
  if (folder.empty() || folder.back() != platform::kPathSeparator) folder += platform::kPathSeparator;
  if (const auto disc = platform::FindEntryIgnoringCase(folder.c_str(), kDiscFolderName)) {
    const auto entry = platform::LookUpPath(disc->c_str());
    if (entry && entry->IsFolder()) folder = *disc + platform::kPathSeparator;
  }
  found.folder = folder;

  // The candidates in the order they are tried; every name once.
  using Kind = FolderRecording::Kind;
  std::vector<Candidate> candidates;
  const std::vector<platform::DirectoryEntry> entries = platform::ListFolder(folder.c_str(), "*.*");
  for (const platform::DirectoryEntry& e : entries) {
    if (EqualsIgnoringCase(e.name, kMovieFileName)) candidates.push_back({folder + e.name, Kind::Vro});
  }
  for (const platform::DirectoryEntry& e : entries) {
    if (IsMovieVro(e.name) && !EqualsIgnoringCase(e.name, kMovieFileName)) {
      candidates.push_back({folder + e.name, Kind::Vro});
    }
  }
  for (const platform::DirectoryEntry& e : entries) {
    if (IsFirstVroPieceName(e.name)) candidates.push_back({folder + e.name, Kind::VroPieces});
  }
  for (const platform::DirectoryEntry& e : entries) {
    if (IsDiscImagePieceName(e.name) && Extension(e.name).back() == '1') {
      candidates.push_back({folder + e.name, Kind::DiscImage});
    }
  }

  for (const Candidate& c : candidates) {
    const std::optional<std::string> why = Unusable(c.path, c.kind != Kind::DiscImage);
    if (why) {
      found.passedOver.push_back({c.path.substr(folder.size()), *why});
      continue;
    }
    found.kind = c.kind;
    found.firstFile = c.path;
    found.followingFiles = c.kind != Kind::Vro;
    found.discImage = c.kind == Kind::DiscImage;
    return found;
  }
  if (platform::FindEntryIgnoringCase(folder.c_str(), vr_mangr::kFileName)) found.kind = Kind::ManagementOnly;
  return found;
}

std::string DescribeFolderRecording(const FolderRecording& found) {
  const std::string name =
      found.firstFile.size() > found.folder.size() ? found.firstFile.substr(found.folder.size()) : found.firstFile;
  std::string text;
  switch (found.kind) {
    case FolderRecording::Kind::Vro: text = "the recording " + name + " in " + found.folder; break;
    case FolderRecording::Kind::VroPieces:
      text = "the recording in pieces from " + name + " on, in " + found.folder;
      break;
    case FolderRecording::Kind::DiscImage:
      text = "the disc image in pieces from " + name + " on, in " + found.folder;
      break;
    case FolderRecording::Kind::ManagementOnly:
      text = "only " + std::string(vr_mangr::kFileName) +
             (found.passedOver.empty() ? " (no VRO file, no pieces) in " : " and no usable VRO file or pieces in ") +
             found.folder;
      break;
    case FolderRecording::Kind::None:
      text = found.passedOver.empty()
                 ? "no recording in " + found.folder + " (no " + kDiscFolderName +
                       " folder, no *.VRO, no pieces *.VR1 or *.VRO01 ..., no disc image pieces *.I01 ...)"
                 : "no usable recording in " + found.folder;
      break;
  }
  for (size_t i = 0; i < found.passedOver.size(); ++i) {
    text += i == 0 ? "; passed over " : ", ";
    text += found.passedOver[i].name + " (" + found.passedOver[i].reason + ")";
  }
  return text;
}

}  // namespace kestrel
