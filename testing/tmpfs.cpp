/*
 * Mounts a tmpfs in the constructor and detaches it in the destructor, keeping errno as the reason
 * when the mount is refused.
 */
#include "testing/tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrel::testing {

Tmpfs::Tmpfs(std::string folder, const std::string& options) : folder_(std::move(folder)) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  mounted_ = ::mount("kestrel-test", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  error_ = mounted_ ? 0 : errno;
}

Tmpfs::~Tmpfs() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::string Tmpfs::error() const { return std::strerror(error_); }

// Rounds up to whole pages: 4097 bytes take two, giving "size=8k".
std::string TmpfsSizeFor(int64_t bytes) { return "size=" + std::to_string((bytes + 4095) / 4096 * 4) + "k"; }

}  // namespace kestrel::testing
