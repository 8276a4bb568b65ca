#include "cli/iso_image.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/conversion_state.h"
#include "platform/console_ui.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kestrel::cli {
namespace {

// The volume label: the image's file name without its extension, in the
// characters a DVD label may hold (A-Z, 0-9, _), at most 32 of them.
std::string VolumeLabel(const std::string& isoPath) {
  std::string name = isoPath.substr(isoPath.rfind('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  std::string label;
  for (const char ch : name) {
    if (label.size() == 32) break;
    const auto c = static_cast<unsigned char>(ch);
    label += std::isalnum(c) && c < 0x80 ? static_cast<char>(std::toupper(c)) : '_';
  }
  return label.empty() ? "DVD_VIDEO" : label;
}

// The files of the volume, as the conversion named them.
std::vector<std::string> VolumeFiles(const std::string& outputDir, int titleTotal) {
  std::vector<std::string> names = {kVideoTsIfo, kVideoTsBup};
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

}  // namespace

bool ReserveIsoImage(const std::string& isoPath, const std::string& outputFolder) {
  if (platform::FindProgramOnPath(kIsoProgram).empty()) {
    std::fprintf(stderr,
                 "kestrel-cli convert: --iso needs %s, which is not installed; it comes in the Debian package "
                 "genisoimage (apt-get install genisoimage)\n",
                 kIsoProgram);
    return false;
  }
  if (LiesInFolder(isoPath, outputFolder)) {
    std::fprintf(stderr,
                 "kestrel-cli convert: %s lies in the output folder %s, whose files the image is made of; name a "
                 "file outside it for --iso\n",
                 platform::TerminalText(isoPath).c_str(), platform::TerminalText(outputFolder).c_str());
    return false;
  }
  if (platform::LookUpPath(isoPath.c_str()) || platform::IdentityOfPath(isoPath.c_str(), false)) {
    std::fprintf(stderr, "kestrel-cli convert: %s already exists and stays as it is; name a new file for --iso\n",
                 isoPath.c_str());
    return false;
  }
  if (!platform::CreateNewFile(isoPath.c_str())) {
    std::fprintf(stderr, "kestrel-cli convert: %s cannot be created\n", isoPath.c_str());
    return false;
  }
  return true;
}

void ReleaseIsoImage(const std::string& isoPath) {
  const auto entry = platform::LookUpPath(isoPath.c_str());
  if (entry && !entry->IsFolder() && entry->size == 0) platform::DeleteFilePath(isoPath.c_str());
}

bool MakeIsoImage(const std::string& outputDir, int titleTotal, const std::string& isoPath,
                  const std::string& workFolder) {
  std::fprintf(stderr, "kestrel-cli convert: making the disc image %s\n", isoPath.c_str());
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
                                          VolumeLabel(isoPath), "-o", isoPath, root});
  }
  for (const std::string& link : links) platform::DeleteFilePath(link.c_str());
  if (!root.empty()) {
    platform::RemoveEmptyFolder(videoTs.c_str());
    platform::RemoveEmptyFolder(root.c_str());
  }
  if (status == 0) return true;
  // What genisoimage left is no image: the file was made by this run.
  platform::DeleteFilePath(isoPath.c_str());
  if (!staged) {
    std::fprintf(stderr, "kestrel-cli convert: the files for %s could not be gathered in %s\n", isoPath.c_str(),
                 workFolder.c_str());
  } else {
    std::fprintf(stderr, "kestrel-cli convert: %s could not make %s (status %d); the volume in %s is complete\n",
                 kIsoProgram, isoPath.c_str(), status, outputDir.c_str());
  }
  return false;
}

}  // namespace kestrel::cli
