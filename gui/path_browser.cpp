/*
 * Works out folder names, file names and drive entries as plain strings, so a browser can move
 * about the file system by text alone. Folders are passed around with a separator at the end;
 * names are joined straight onto them, and going up or finding a drive relies on that ending.
 * Choosing a list entry turns the shown folder into a new one, which is then listed again. No
 * state is kept between calls, so each listing reads the disk afresh.
 */
#include "gui/path_browser.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kestrel::gui {
namespace {

constexpr char kSeparator = platform::kPathSeparator;

// A field of /proc/self/mounts, with its octal escapes (\040 for a blank) undone.
std::string MountField(std::string_view field) {
  // One pass from left to right, so a decoded backslash is not read again as the start of another
  // escape. For \040 the sum is 0*64 + 4*8 + 0 = 32, a blank. A backslash without three octal
  // digits after it is copied as it stands.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Judged by type alone, because the source of a share is not a path under /dev/.
bool IsNetworkShare(std::string_view type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "fuse.sshfs";
}

// Block devices of real media; loop devices of packaged images are left out.
bool IsRealDevice(std::string_view source, std::string_view type) {
  if (!source.starts_with("/dev/") || source.starts_with("/dev/loop")) return false;
  return type != "squashfs";
}

// An empty path becomes the separator alone, which is the root. The empty test must come first, as
// back() on an empty string is undefined.
std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path;
}

}  // namespace

std::string FolderOfPath(std::string_view path) { return std::string(SplitPath(path).folder); }

std::string FolderToShow(std::string_view path, std::string_view fallback) {
  // The fallback is returned unchanged, so it must already end in the separator.
  if (path.empty()) return std::string(fallback);
  return WithSeparator(std::string(path));
}

std::vector<std::string> SubFolderNames(const std::string& folder) {
  std::vector<std::string> names;
  // Opened only as a probe: without it, a folder that can't be read would still offer "..".
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  ::closedir(dir);
  if (folder != std::string(1, kSeparator)) names.emplace_back("..");
  for (const auto& entry : platform::ListFolder(folder.c_str(), "*.*")) {
    // The dot test also drops any "." and ".." entries of the listing, so ".." can't appear twice.
    if (entry.IsFolder() && !entry.name.starts_with('.')) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> MatchingFileNames(const std::string& folder, std::string_view pattern,
                                           bool executablesOnly) {
  std::vector<std::string> names;
  for (const auto& entry : platform::ListFolder(folder.c_str(), pattern)) {
    // Folders must go before the access test, since X_OK also succeeds on a folder that may be
    // searched.
    if (entry.IsFolder()) continue;
    if (executablesOnly && ::access((folder + entry.name).c_str(), X_OK) != 0) continue;
    names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> AcceptedFileNames(const std::string& folder, bool (*accept)(std::string_view name)) {
  std::vector<std::string> names;
  for (const auto& entry : platform::ListFolder(folder.c_str(), "*.*")) {
    if (!entry.IsFolder() && accept(entry.name)) names.push_back(entry.name);
  }
  return names;
}

std::string KnownPlayerFolder(const std::string& fallback) {
  // The order is the priority: the first player found decides the folder.
  for (const char* player : {"mpv", "vlc", "ffplay"}) {
    const std::string found = platform::FindProgramOnPath(player);
    if (!found.empty()) return std::string(SplitPath(found).folder);
  }
  return fallback;
}

std::string DriveLabel(const std::string& folder, const std::string& home) {
  // The root keeps its own name even when home is "/" or empty, as both become "/" here.
  return folder == WithSeparator(home) && folder != std::string(1, kSeparator) ? "~" : folder;
}

std::string ParentFolder(std::string_view shown) {
  // The last two separators; in UTF-8 no byte of a longer character is one.
  size_t last = std::string_view::npos, before = std::string_view::npos;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == kSeparator) {
      before = last;
      last = i;
    }
  }
  // For "/home/user/" the last two separators are at 5 and 10, so the first 6 characters,
  // "/home/", remain. "/home/" has them at 0 and 5 and gives "/". Without the ending separator a
  // level too many would be cut.
  if (before != std::string_view::npos && before > 0) return std::string(shown.substr(0, before + 1));
  if (before == 0) return std::string(shown.substr(0, 1));
  return std::string(shown);
}

std::string OpenFolder(std::string_view shown, std::string_view name) {
  if (name == "..") return ParentFolder(shown);
  std::string path(shown);
  path += name;
  path += kSeparator;
  return path;
}

std::vector<std::string> DriveFolders(std::string_view mounts, const std::string& home) {
  // The root stays at index 0, which DriveOfPath returns when nothing matches.
  std::vector<std::string> drives{std::string(1, kSeparator)};
  const auto add = [&drives](std::string folder) {
    // The separator is added before the search, so "/mnt/disk" and "/mnt/disk/" count as one
    // drive.
    folder = WithSeparator(std::move(folder));
    if (std::find(drives.begin(), drives.end(), folder) == drives.end()) drives.push_back(folder);
  };
  if (!home.empty()) add(home);
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, target, type;
    if (!(fields >> source >> target >> type)) continue;
    // Escapes are undone only after the line is split, or a blank in a mount point would break the
    // fields apart.
    if (IsRealDevice(source, type) || IsNetworkShare(type)) add(MountField(target));
  }
  return drives;
}

std::vector<std::string> SystemDriveFolders() {
  std::ifstream file("/proc/self/mounts");
  std::stringstream text;
  // If the file can't be opened the text stays empty, and the list still holds the root and any
  // home folder.
  text << file.rdbuf();
  return DriveFolders(text.str(), platform::HomeFolder());
}

size_t DriveOfPath(const std::vector<std::string>& drives, std::string_view path) {
  size_t best = 0, bestLength = 0;
  for (size_t i = 0; i < drives.size(); ++i) {
    // With "/" and "/home/user/", the path "/home/user/music/" matches both and the longer, 11
    // characters against 1, wins. The ending separator keeps "/mnt/disk/" from claiming
    // "/mnt/disk2/".
    if (path.starts_with(drives[i]) && drives[i].size() > bestLength) {
      best = i;
      bestLength = drives[i].size();
    }
  }
  return best;
}

}  // namespace kestrel::gui
