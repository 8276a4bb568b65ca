#include "dvdvr/udf_image.h"

#include <udfread/udfread.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "core/conversion_state.h"
#include "core/text.h"
#include "platform/files.h"

namespace kestrel {
namespace {

constexpr const char* kRecordingFolder = "DVD_RTAV";
constexpr const char* kMovieFile = "VR_MOVIE.VRO";
constexpr const char* kManagementFile = "VR_MANGR.IFO";

struct UdfClose {
  void operator()(udfread* udf) const { udfread_close(udf); }
};
struct DirClose {
  void operator()(UDFDIR* dir) const { udfread_closedir(dir); }
};
struct FileClose {
  void operator()(UDFFILE* file) const { udfread_file_close(file); }
};
using Udf = std::unique_ptr<udfread, UdfClose>;
using Dir = std::unique_ptr<UDFDIR, DirClose>;
using File = std::unique_ptr<UDFFILE, FileClose>;

// The volume recognition sequence (ECMA-167 2/9.1) begins at byte 32768,
// one 2048-byte descriptor after another; a UDF file system has an "NSR02"
// or "NSR03" descriptor there. Looked for before the library is asked, which
// would otherwise report every other kind of file as an error of its own.
constexpr uint64_t kRecognitionStart = 32768;
constexpr size_t kRecognitionDescriptors = 16;
constexpr size_t kStandardIdentifier = 1;  // 5 bytes after the structure type

bool HasUdfRecognitionSequence(const char* path) {
  const platform::FileHandle file = platform::RawOpen(path, "rb");
  if (file == platform::kInvalidHandle) return false;
  std::vector<uint8_t> bytes(kRecognitionDescriptors * kSectorBytes);
  size_t got = 0;
  if (platform::RawSeekTo(file, kRecognitionStart) == 0) got = platform::RawRead(bytes.data(), 1, bytes.size(), file);
  platform::RawClose(file);
  for (size_t at = 0; at + kSectorBytes <= got; at += kSectorBytes) {
    const std::string_view id(reinterpret_cast<const char*>(bytes.data() + at + kStandardIdentifier), 5);
    if (id == "NSR02" || id == "NSR03") return true;
  }
  return false;
}

Udf OpenUdf(const char* path) {
  if (!HasUdfRecognitionSequence(path)) return nullptr;
  Udf udf(udfread_init());
  if (!udf || udfread_open(udf.get(), path) < 0) return nullptr;
  return udf;
}

// The name of the entry of `folder` that matches `name` without regard to
// case; nothing when there is none. `wantFolder` picks folders or files.
std::optional<std::string> FindEntry(udfread* udf, const std::string& folder, std::string_view name,
                                     bool wantFolder) {
  Dir dir(udfread_opendir(udf, folder.c_str()));
  if (!dir) return std::nullopt;
  udfread_dirent entry{};
  while (udfread_readdir(dir.get(), &entry) != nullptr) {
    if (entry.d_name == nullptr) continue;
    const bool isFolder = entry.d_type == UDF_DT_DIR;
    if (isFolder == wantFolder && EqualsIgnoringCase(entry.d_name, name)) return std::string(entry.d_name);
  }
  return std::nullopt;
}

// The path of DVD_RTAV/`name` in the file system, as its entries spell it.
std::optional<std::string> RecordingFilePath(udfread* udf, std::string_view name) {
  const std::optional<std::string> folder = FindEntry(udf, "/", kRecordingFolder, true);
  if (!folder) return std::nullopt;
  const std::optional<std::string> file = FindEntry(udf, "/" + *folder, name, false);
  if (!file) return std::nullopt;
  return "/" + *folder + "/" + *file;
}

// DVD_RTAV/`name` of the UDF file system in `path`, open (the file system
// stays open with it); nothing when there is no such file.
struct OpenRecordingFile {
  Udf udf;
  File file;
};
std::optional<OpenRecordingFile> OpenFileOfRecording(const char* path, std::string_view name) {
  OpenRecordingFile opened{OpenUdf(path), nullptr};
  if (!opened.udf) return std::nullopt;
  const std::optional<std::string> inside = RecordingFilePath(opened.udf.get(), name);
  if (!inside) return std::nullopt;
  opened.file.reset(udfread_file_open(opened.udf.get(), inside->c_str()));
  if (!opened.file) return std::nullopt;
  return opened;
}

}  // namespace

std::optional<UdfRecordingFiles> FindUdfRecording(const char* path) {
  const std::optional<OpenRecordingFile> movie = OpenFileOfRecording(path, kMovieFile);
  if (!movie) return std::nullopt;
  UDFFILE* file = movie->file.get();
  const int64_t size = udfread_file_size(file);
  if (size <= 0) return std::nullopt;

  UdfRecordingFiles found;
  found.movieBytes = static_cast<uint64_t>(size);
  const uint64_t blocks = (found.movieBytes + kSectorBytes - 1) / kSectorBytes;
  for (uint64_t b = 0; b < blocks; ++b) {
    // 0 is no block of a file's data: a block the library cannot place.
    const uint32_t lba = udfread_file_lba(file, static_cast<uint32_t>(b));
    if (lba == 0) return std::nullopt;
    const uint64_t offset = uint64_t{lba} * kSectorBytes;
    const uint64_t bytes = std::min<uint64_t>(kSectorBytes, found.movieBytes - b * kSectorBytes);
    if (!found.movie.empty() && found.movie.back().offset + found.movie.back().bytes == offset) {
      found.movie.back().bytes += bytes;
    } else {
      found.movie.push_back(ImageExtent{offset, bytes});
    }
  }
  return found;
}

std::optional<size_t> ReadUdfManagementFile(const char* path, uint8_t* buffer, size_t size) {
  const std::optional<OpenRecordingFile> management = OpenFileOfRecording(path, kManagementFile);
  if (!management) return std::nullopt;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = udfread_file_read(management->file.get(), buffer + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace kestrel
