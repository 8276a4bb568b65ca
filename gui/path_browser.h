// What the path browsers show, without the widgets: the folder a browser
// starts in, the sub-folders and matching files of a folder, the way ".."
// goes up, and the drive list (the root, the home folder and the mounted
// file systems of real devices or network shares).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::gui {

// The folder part of a file browser's starting path ("" when it has none).
std::string FolderOfPath(std::string_view path);

// The folder RefreshLists shows for `path`: `fallback` when it is empty,
// else `path` with a separator at its end.
std::string FolderToShow(std::string_view path, std::string_view fallback);

// Sub-folder names of `folder` (ending in the separator) in name order,
// with ".." first unless `folder` is the root; hidden ones (".name") are
// left out. A folder that does not exist
// or cannot be read gives nothing.
std::vector<std::string> SubFolderNames(const std::string& folder);

// Names of the files of `folder` that match `pattern` (without regard to
// case), in name order; with `executablesOnly`, only files that can be run.
std::vector<std::string> MatchingFileNames(const std::string& folder, std::string_view pattern,
                                           bool executablesOnly = false);

// Names of the files of `folder` that `accept` takes, in name order.
std::vector<std::string> AcceptedFileNames(const std::string& folder, bool (*accept)(std::string_view name));

// The folder a player browser starts in when no player is set: that of the
// first of the common players on PATH, else `fallback`.
std::string KnownPlayerFolder(const std::string& fallback);

// What the drive list shows for the drive `folder`: "~" for the home folder,
// else the folder itself.
std::string DriveLabel(const std::string& folder, const std::string& home);

// The folder a choice of `name` in the folder list of `shown` opens:
// `shown` + name + separator, or for ".." the folder above (the root stays
// the root).
std::string OpenFolder(std::string_view shown, std::string_view name);
std::string ParentFolder(std::string_view shown);

// The drive list: "/", the home folder, then the mount points of mounted
// devices and network shares listed in `mounts` (the text of
// /proc/self/mounts), each once, each ending in the separator.
std::vector<std::string> DriveFolders(std::string_view mounts, const std::string& home);
std::vector<std::string> SystemDriveFolders();

// The drive whose folder holds `path` (the longest that is a prefix of it);
// 0 when none does.
size_t DriveOfPath(const std::vector<std::string>& drives, std::string_view path);

}  // namespace kestrel::gui
