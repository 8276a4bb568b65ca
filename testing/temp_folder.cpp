#include "testing/temp_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace kestrel::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
  if (char* made = mkdtemp(pattern.data())) path_ = std::string(made) + "/";
}

namespace {

bool IsVolumeFile(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".VOB" || ext == ".IFO" || ext == ".BUP";
}

// 64-bit FNV-1a of a file's bytes.
uint64_t FileDigest(const std::filesystem::path& path) {
  uint64_t h = 0xcbf29ce484222325u;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h = (h ^ static_cast<unsigned char>(block[static_cast<size_t>(i)])) * 0x100000001b3u;
    }
  }
  return h;
}

// With KESTREL_VOLUME_SUMS naming a file, every DVD-Video file a test leaves
// in its folders is recorded there as "relative-path size digest", so that
// two runs of the test suite (before and after a change that must not change
// the volumes) can be compared: scripts/volume-checksums.sh.
void RecordVolumeFiles(const std::string& folder) {
  const char* record = std::getenv("KESTREL_VOLUME_SUMS");
  if (record == nullptr || *record == '\0') return;
  std::error_code ec;
  std::string lines;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec) || !IsVolumeFile(it->path())) continue;
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(FileDigest(it->path())));
    lines += std::filesystem::relative(it->path(), folder, ec).string() + " " +
             std::to_string(it->file_size(ec)) + " " + digest + "\n";
  }
  if (lines.empty()) return;
  // One append per folder: tests running side by side do not mix their lines.
  const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, lines.data(), lines.size()) < 0) {
    // Nothing to do: the record is a diagnostic.
  }
  ::close(fd);
}

}  // namespace

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  RecordVolumeFiles(path_);
  std::error_code ignored;
  // Make everything removable again (tests mark files read-only).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

static std::string FolderFromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string folder = value && *value ? value : fallback;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string SharedDataFolder() { return FolderFromEnvironment("KESTREL_SHARED_DATA", KESTREL_SHARED_DATA_DEFAULT); }
std::string SharedDataFile(const std::string& name) {
  const std::string path = SharedDataFolder() + name;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

bool SharedDataRequired() {
  const char* value = std::getenv("KESTREL_REQUIRE_SHARED_DATA");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::string ToolFolder() { return FolderFromEnvironment("KESTREL_TOOL_DIR", KESTREL_TOOL_DIR_DEFAULT); }

}  // namespace kestrel::testing
