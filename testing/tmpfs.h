// A tmpfs of a test's own, mounted over a folder (made when missing): writes
// into it fail for real once it is full, and with "ro" it is a folder that
// cannot be written. Unmounted when the object goes away. Mounting needs
// root; where the system refuses, mounted() is false and error() says why,
// and the test skips.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::testing {

class Tmpfs {
 public:
  // `options` as mount(8) takes them: "size=64k", "ro,size=64k".
  Tmpfs(std::string folder, const std::string& options);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::string error() const;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  int error_ = 0;
};

// The size option of a tmpfs that holds `bytes` in whole 4 KiB pages.
std::string TmpfsSizeFor(int64_t bytes);

}  // namespace kestrel::testing
