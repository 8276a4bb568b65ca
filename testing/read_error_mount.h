// A file system (FUSE, tools/read_error_fs_main.cpp) that shows a folder
// read-only, with the reads of one file failing from a byte on and all
// reads, if asked, held to a slow drive's rate; it goes away with the
// object. Tests skip when it cannot be mounted (no libfuse3 when the tools
// were built, or no /dev/fuse).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kestrel::testing {

class ReadErrorMount {
 public:
  // Reads of `failingName` fail from the byte `failFrom` on (a name that is
  // not in the folder fails nothing); `bytesPerSecond` above 0 paces every read.
  ReadErrorMount(const std::string& backing, const std::string& failingName, uint64_t failFrom,
                 const std::string& mountPoint, double bytesPerSecond = 0);
  ~ReadErrorMount();
  ReadErrorMount(const ReadErrorMount&) = delete;
  ReadErrorMount& operator=(const ReadErrorMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  pid_t pid_ = -1;
  bool mounted_ = false;
};

}  // namespace kestrel::testing
