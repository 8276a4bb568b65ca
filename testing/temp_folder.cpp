#include "testing/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kestrel::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
  if (char* made = mkdtemp(pattern.data())) path_ = std::string(made) + "/";
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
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
