// read-error-fs: a file system that shows the files of a folder read-only,
// with the reads of one of them failing with an input/output error from a
// chosen byte on, as a disc with a bad spot or a failing drive would, and
// all reads, if asked, no faster than a slow drive gives them. For tests and
// benchmarks of what a conversion does when its input is read slowly or
// cannot be read.
//
//   read-error-fs FOLDER FAILING_NAME FAIL_OFFSET MOUNT_POINT [BYTES_PER_SECOND]
//
// MOUNT_POINT shows the regular files of FOLDER (no subfolders) with their
// names and sizes. Reads of FAILING_NAME before FAIL_OFFSET give its bytes;
// a read that reaches FAIL_OFFSET or beyond fails (a name that is not there
// fails nothing). With BYTES_PER_SECOND every read is held back until the
// bytes read so far took that long (an optical drive gives about 10 MB/s).
// Runs in the foreground until unmounted (fusermount3 -u MOUNT_POINT) or
// ended by a signal; the mount goes away with the program.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Served {
  int folder = -1;
  std::string failingName;
  off_t failFrom = 0;
  double bytesPerSecond = 0;  // 0: as fast as the folder's disk
  // When the reads so far are due, at the rate above. Requests are served on
  // several threads, as a drive's file system answers a look at a file's
  // size while a read waits for the disc.
  std::mutex pace;
  std::chrono::steady_clock::time_point due{};  // guarded by `pace`
};

Served served;

// "/NAME" of a file directly in the mount; empty for anything else.
std::string NameOf(const char* path) {
  if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr || path[1] == '\0') return {};
  return path + 1;
}

int GetAttributes(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  const std::string name = NameOf(path);
  struct stat backing {};
  if (name.empty() || ::fstatat(served.folder, name.c_str(), &backing, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(backing.st_mode)) {
    return -ENOENT;
  }
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = backing.st_size;
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  fill(buffer, ".", nullptr, 0, none);
  fill(buffer, "..", nullptr, 0, none);
  // The duplicate shares its position with the folder's handle: one listing at a time.
  static std::mutex listing;
  std::lock_guard<std::mutex> lock(listing);
  DIR* dir = ::fdopendir(::dup(served.folder));
  if (dir == nullptr) return -EIO;
  ::rewinddir(dir);
  while (const dirent* d = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(served.folder, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      fill(buffer, d->d_name, nullptr, 0, none);
    }
  }
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  const std::string name = NameOf(path);
  if (name.empty()) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  const int fd = ::openat(served.folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Release(const char*, fuse_file_info* info) {
  ::close(static_cast<int>(info->fh));
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  if (NameOf(path) == served.failingName && offset + static_cast<off_t>(size) > served.failFrom) {
    return -EIO;
  }
  const ssize_t n = ::pread(static_cast<int>(info->fh), buffer, size, offset);
  if (n > 0 && served.bytesPerSecond > 0) {
    std::chrono::steady_clock::time_point due;
    {
      std::lock_guard<std::mutex> lock(served.pace);
      served.due = std::max(served.due, std::chrono::steady_clock::now()) +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(n) / served.bytesPerSecond));
      due = served.due;
    }
    std::this_thread::sleep_until(due);
  }
  return n < 0 ? -EIO : static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: read-error-fs FOLDER FAILING_NAME FAIL_OFFSET MOUNT_POINT [BYTES_PER_SECOND]\n");
    return 64;
  }
  if (argc == 6) served.bytesPerSecond = std::strtod(argv[5], nullptr);
  served.folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (served.folder < 0) {
    std::perror(argv[1]);
    return 1;
  }
  served.failingName = argv[2];
  served.failFrom = static_cast<off_t>(std::strtoll(argv[3], nullptr, 10));

  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadFolder;
  operations.open = Open;
  operations.release = Release;
  operations.read = Read;
  // Foreground; the mount goes away when this program ends.
  std::vector<char*> words = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                              const_cast<char*>("ro,auto_unmount"), argv[4]};
  return fuse_main(static_cast<int>(words.size()), words.data(), &operations, nullptr);
}
