#include "cli/iso_image.h"

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/byte_order.h"
#include "core/conversion_state.h"
#include "platform/console_ui.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kestrel::cli {
namespace {

constexpr size_t kLabelCharacters = 32;

// `text` in the characters of a label: letters upper case, anything else "_".
std::string LabelCharacters(std::string_view text) {
  std::string label;
  for (const char ch : text) {
    if (label.size() == kLabelCharacters) break;
    const auto c = static_cast<unsigned char>(ch);
    label += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::toupper(c)) : '_';
  }
  return label;
}

bool IsPlainAscii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

// The files of the volume, as the conversion named them.
std::vector<std::string> VolumeFiles(const std::string& outputDir, int titleTotal) {
  std::vector<std::string> names = {kVideoTsIfo, kVideoTsBup};
  if (platform::PathExists((outputDir + kVideoTsVob).c_str())) names.push_back(kVideoTsVob);
  for (int t = 1; t <= titleTotal; ++t) {
    names.push_back(VtsIfoName(t));
    names.push_back(VtsBupName(t));
    for (int v = 1; v <= 9; ++v) {
      const std::string vob = VobFileName(t, v);
      if (!platform::PathExists((outputDir + vob).c_str())) break;
      names.push_back(vob);
    }
  }
  return names;
}

// Whether the folder `isoPath` lies in is `folder` or a folder below it,
// by identity: the image's folder and its parents (".." goes where the
// system takes it, past links) are compared with `folder` up to the root.
bool LiesInFolder(const std::string& isoPath, const std::string& folder) {
  const auto wanted = platform::IdentityOfPath(folder.c_str());
  if (!wanted) return false;  // a folder still to be made holds nothing yet
  const size_t slash = isoPath.rfind('/');
  std::string at = slash == std::string::npos ? std::string(".") : isoPath.substr(0, slash + 1);
  std::optional<platform::FileIdentity> previous;
  for (int depth = 0; depth < 256; ++depth) {
    const auto identity = platform::IdentityOfPath(at.c_str());
    if (!identity || (previous && *identity == *previous)) return false;  // past the root
    if (*identity == *wanted) return true;
    previous = identity;
    at += at.back() == '/' ? ".." : "/..";
  }
  return false;
}

// The primary volume descriptor of an ISO 9660 file system (ECMA-119 8.4):
// the first descriptor, at logical sector 16, of 2048 bytes.
namespace primary_volume_descriptor {
inline constexpr uint64_t kOffset = 16 * 2048;
inline constexpr size_t kBytes = 2048;
inline constexpr size_t kType = 0;                 // 1 for the primary descriptor
inline constexpr size_t kStandardIdentifier = 1;   // "CD001"
// Numbers in both byte orders, little-endian first; these are the big-endian halves.
inline constexpr size_t kVolumeSpaceSize = 80 + 4;   // logical blocks
inline constexpr size_t kLogicalBlockSize = 128 + 2; // bytes
}  // namespace primary_volume_descriptor

struct ImageSize {
  uint64_t bytes = 0;        // the file's size
  uint64_t volumeBytes = 0;  // what its volume descriptor says; 0 when it has none
};

// The image file's size beside the size its own volume descriptor gives.
ImageSize MeasureImage(const std::string& isoPath) {
  namespace pvd = primary_volume_descriptor;
  ImageSize size;
  const auto entry = platform::LookUpPath(isoPath.c_str());
  if (!entry || !entry->IsRegularFile()) return size;
  size.bytes = entry->size;
  const platform::FileHandle file = platform::RawOpen(isoPath.c_str(), "rb");
  if (file == platform::kInvalidHandle) return size;
  uint8_t d[pvd::kBytes];
  const bool read = platform::RawReadAt(file, d, sizeof d, pvd::kOffset) == sizeof d;
  platform::RawClose(file);
  if (!read || d[pvd::kType] != 1 || std::memcmp(d + pvd::kStandardIdentifier, "CD001", 5) != 0) return size;
  size.volumeBytes = uint64_t{GetBE32(d + pvd::kVolumeSpaceSize)} * GetBE16(d + pvd::kLogicalBlockSize);
  return size;
}

// The folders of `path` that are not there yet, the outermost last.
std::vector<std::string> MissingFoldersOf(const std::string& path) {
  std::vector<std::string> missing;
  std::string folder = path;
  for (;;) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    folder.resize(slash);
    if (folder.ends_with("/.") || folder.ends_with("/..")) break;  // named by where it leads: there already
    if (platform::LookUpPath(folder.c_str()) || platform::IdentityOfPath(folder.c_str(), false)) break;
    missing.push_back(folder);
  }
  return missing;
}

}  // namespace

std::string IsoVolumeLabel(const std::string& isoPath, const std::string& chosen,
                           const std::optional<RecordingTime>& firstRecorded) {
  if (!chosen.empty()) return LabelCharacters(chosen);
  if (firstRecorded) {
    char label[kLabelCharacters + 1];
    std::snprintf(label, sizeof label, "KESTREL_%04d%02d%02d", firstRecorded->year, firstRecorded->month,
                  firstRecorded->day);
    return label;
  }
  std::string name = isoPath.substr(isoPath.rfind('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  // A name in other scripts would become a row of "_": no label to read.
  const std::string label = IsPlainAscii(name) ? LabelCharacters(name) : "";
  return label.empty() ? "DVD_VIDEO" : label;
}

bool ReserveIsoImage(const std::string& isoPath, const std::string& outputFolder) {
  if (platform::FindProgramOnPath(kIsoProgram).empty()) {
    std::fprintf(stderr,
                 "kestrel-cli convert: --iso needs %s, which is not installed; it comes in the Debian package "
                 "genisoimage (apt-get install genisoimage)\n",
                 kIsoProgram);
    return false;
  }
  // The image's folder is made when it is not there yet, as the output
  // folder is; what was made for a refused image is removed again.
  const std::vector<std::string> missing = MissingFoldersOf(isoPath);
  std::vector<std::string> made;
  const auto refuse = [&made] {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) platform::RemoveEmptyFolder(folder->c_str());
    return false;
  };
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (!platform::CreateFolder(folder->c_str())) {
      std::fprintf(stderr, "kestrel-cli convert: the folder %s for the disc image cannot be created\n",
                   platform::TerminalText(*folder).c_str());
      return refuse();
    }
    made.push_back(*folder);
  }
  if (LiesInFolder(isoPath, outputFolder)) {
    std::fprintf(stderr,
                 "kestrel-cli convert: %s lies in the output folder %s, whose files the image is made of; name a "
                 "file outside it for --iso\n",
                 platform::TerminalText(isoPath).c_str(), platform::TerminalText(outputFolder).c_str());
    return refuse();
  }
  if (platform::LookUpPath(isoPath.c_str()) || platform::IdentityOfPath(isoPath.c_str(), false)) {
    std::fprintf(stderr, "kestrel-cli convert: %s already exists and stays as it is; name a new file for --iso\n",
                 platform::TerminalText(isoPath).c_str());
    return refuse();
  }
  if (!platform::CreateNewFile(isoPath.c_str())) {
    std::fprintf(stderr, "kestrel-cli convert: %s cannot be created\n", platform::TerminalText(isoPath).c_str());
    return refuse();
  }
  return true;
}

void ReleaseIsoImage(const std::string& isoPath) {
  const auto entry = platform::LookUpPath(isoPath.c_str());
  if (entry && !entry->IsFolder() && entry->size == 0) platform::DeleteFilePath(isoPath.c_str());
}

IsoOutcome MakeIsoImage(const std::string& outputDir, int titleTotal, const std::string& isoPath,
                        const std::string& workFolder, const std::string& label,
                        const std::function<bool()>& stopRequested) {
  std::fprintf(stderr, "kestrel-cli convert: making the disc image %s\n", platform::TerminalText(isoPath).c_str());
  // genisoimage takes the disc's root: a folder holding VIDEO_TS with the
  // volume's files and nothing else from the output folder.
  const std::string root = platform::CreateUniqueFolder(workFolder, "kestrel-iso-");
  const std::string videoTs = root + "VIDEO_TS";
  std::vector<std::string> links;
  bool staged = !root.empty() && platform::CreateFolder(videoTs.c_str());
  for (const std::string& name : VolumeFiles(outputDir, titleTotal)) {
    if (!staged) break;
    const std::string link = videoTs + "/" + name;
    staged = platform::CreateSymbolicLink((outputDir + name).c_str(), link.c_str());
    if (staged) links.push_back(link);
  }
  int status = -1;
  if (staged) {
    status = platform::RunProgramAndWait({kIsoProgram, "-quiet", "-dvd-video", "-udf", "-follow-links", "-V",
                                          label, "-o", isoPath, root},
                                         stopRequested);
  }
  for (const std::string& link : links) platform::DeleteFilePath(link.c_str());
  if (!root.empty()) {
    platform::RemoveEmptyFolder(videoTs.c_str());
    platform::RemoveEmptyFolder(root.c_str());
  }
  const ImageSize size = status == 0 ? MeasureImage(isoPath) : ImageSize{};
  if (status == 0 && size.bytes >= size.volumeBytes && size.volumeBytes > 0) return IsoOutcome::Made;
  // What genisoimage left is no image: the file was made by this run.
  platform::DeleteFilePath(isoPath.c_str());
  const std::string shownIso = platform::TerminalText(isoPath);
  const std::string shownVolume = platform::TerminalText(outputDir);
  if (status == platform::kProgramStopped) return IsoOutcome::Stopped;
  if (!staged) {
    std::fprintf(stderr, "kestrel-cli convert: the files for %s could not be gathered in %s\n", shownIso.c_str(),
                 platform::TerminalText(workFolder).c_str());
  } else if (status != 0) {
    std::fprintf(stderr, "kestrel-cli convert: %s could not make %s (status %d); the volume in %s is complete\n",
                 kIsoProgram, shownIso.c_str(), status, shownVolume.c_str());
  } else {
    std::fprintf(stderr,
                 "kestrel-cli convert: %s ended, but %s holds %" PRIu64 " of the %" PRIu64
                 " bytes its volume size says (the disk is full?) and was removed; the volume in %s is complete\n",
                 kIsoProgram, shownIso.c_str(), size.bytes, size.volumeBytes, shownVolume.c_str());
  }
  return IsoOutcome::Failed;
}

}  // namespace kestrel::cli
