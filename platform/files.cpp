#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace kestrel::platform {
namespace {

enum class OpenMode { Read, Write, Invalid };

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

OpenMode ParseMode(const char* mode) {
  if (mode == nullptr) return OpenMode::Invalid;
  if (EqualIgnoringCase(mode, "rb")) return OpenMode::Read;
  if (EqualIgnoringCase(mode, "wb")) return OpenMode::Write;
  return OpenMode::Invalid;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);  // never retried: the descriptor is gone even on EINTR
}

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Opens without O_NONBLOCK semantics surviving the open: O_NONBLOCK keeps the
// open itself from waiting (a FIFO without writer, a lease held elsewhere),
// and is cleared so reads and writes behave as on a plain file.
int OpenNonBlocking(const char* name, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    CloseQuietly(fd);
    return -1;
  }
  return fd;
}

bool LockWithoutWaiting(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

FileHandle OpenForReading(const char* name) {
  const int fd = OpenNonBlocking(name, O_RDONLY);
  if (fd < 0) return kInvalidHandle;
  struct stat st {};
  // Files only (block devices hold disc images too); a folder or a pipe is no file to read.
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ||
      !LockWithoutWaiting(fd, LOCK_SH)) {
    CloseQuietly(fd);
    return kInvalidHandle;
  }
  // Recordings are read front to back in large blocks: ask for a deep read-ahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// A write lease can only be granted while no other open file description of
// the file exists, in any process; so it tells whether anybody else holds
// the file open. The lease is given back at once.
enum class LeaseProbe { NobodyElse, HeldElsewhere, Unknown };

LeaseProbe ProbeOtherOpeners(int probe) {
  if (::fcntl(probe, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(probe, F_SETLEASE, F_UNLCK);
    return LeaseProbe::NobodyElse;
  }
  // EAGAIN: another open exists. Anything else (EINVAL on file systems without
  // leases, EACCES for a file of another owner, leases disabled) tells nothing.
  return errno == EAGAIN ? LeaseProbe::HeldElsewhere : LeaseProbe::Unknown;
}

FileHandle CreateNewFile(const char* name) {
  const int fd = OpenNonBlocking(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return kInvalidHandle;
  if (!LockWithoutWaiting(fd, LOCK_EX)) {
    CloseQuietly(fd);
    return kInvalidHandle;
  }
  return fd;
}

FileHandle OpenForWriting(const char* name) {
  // A symbolic link in the name's place is never written through (nor is
  // its target created): the program writes only files it named itself, and
  // a link planted among them must not turn a write onto another file.
  // Look at an existing file through a read-only descriptor first: nothing is
  // truncated before it is certain that nobody else has the file open.
  const int probe = OpenNonBlocking(name, O_RDONLY | O_NOFOLLOW);
  if (probe < 0) {
    if (errno == ENOENT) return CreateNewFile(name);
    if (errno != EACCES) return kInvalidHandle;
  } else {
    struct stat st {};
    if (::fstat(probe, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
        ProbeOtherOpeners(probe) == LeaseProbe::HeldElsewhere) {
      // A read-only file stays as it is, whoever runs the program.
      CloseQuietly(probe);
      return kInvalidHandle;
    }
  }
  const int fd = OpenNonBlocking(name, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) {
    CloseQuietly(probe);
    return kInvalidHandle;
  }
  // The lock keeps out other runs of the program on file systems without
  // leases; the identity check catches a file replaced since the probe.
  const bool ok = LockWithoutWaiting(fd, LOCK_EX) && (probe < 0 || SameFile(probe, fd));
  CloseQuietly(probe);
  if (!ok) {
    CloseQuietly(fd);
    return kInvalidHandle;
  }
  int rc;
  do {
    rc = ::ftruncate(fd, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc != 0) {
    CloseQuietly(fd);
    return kInvalidHandle;
  }
  return fd;
}

bool TotalBytes(size_t size, size_t count, size_t& total) {
  if (size != 0 && count > SIZE_MAX / size) return false;
  total = size * count;
  return true;
}

std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  const size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

DirectoryEntry EntryFromStat(std::string_view name, const struct stat& st) {
  DirectoryEntry entry;
  entry.name = std::string(name);
  if (S_ISDIR(st.st_mode)) {
    entry.attributes |= kAttributeFolder;
  } else {
    entry.size = static_cast<uint64_t>(st.st_size);
    if (!S_ISREG(st.st_mode)) entry.attributes |= kAttributeSpecial;
  }
  if ((st.st_mode & S_IWUSR) == 0) entry.attributes |= kAttributeReadOnly;
  if (!name.empty() && name.front() == '.') entry.attributes |= kAttributeHidden;
  return entry;
}

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

// Length of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// mkdir -p for the folders the program keeps its own files in.
void CreateFolderChain(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == kPathSeparator) {
      const std::string prefix = folder.substr(0, i);
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
  }
}

// $VARIABLE when it holds an absolute path (relative values are ignored, as
// the desktop's base directory rules ask), else HOME + fallback.
std::string BaseFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == kPathSeparator) return WithSeparator(value);
  return HomeFolder() + fallback;
}

std::string OwnFolder(const std::string& programFolder, const char* variable,
                      const char* fallback) {
  // An installed program writes nothing beside itself even where it could
  // (run by root): /usr/bin gets no file that its package does not hold.
  if (!programFolder.empty() && FolderIsWritable(programFolder.c_str()) &&
      !IsInstalledProgramFolder(programFolder)) {
    return WithSeparator(programFolder);
  }
  std::string folder = BaseFolder(variable, fallback) + "kestrel/";
  CreateFolderChain(folder);
  return folder;
}

}  // namespace

FileHandle RawOpen(const char* name, const char* mode) {
  const OpenMode m = ParseMode(mode);
  if (m == OpenMode::Invalid || name == nullptr || name[0] == '\0') return kInvalidHandle;
  return m == OpenMode::Read ? OpenForReading(name) : OpenForWriting(name);
}

// The pointer pass rewrites single packs of VOB files that this run has just
// written and closed; nothing is truncated and the length never changes. So,
// unlike a "wb" open of an existing file, no write lease is asked for: a
// process that only reads the file (a player, a desktop indexer looking at
// the new file) loses nothing, and refusing then would throw the finished
// title away. The exclusive lock keeps out other runs of the program.
FileHandle RawOpenForUpdate(const char* name) {
  if (name == nullptr || name[0] == '\0') return kInvalidHandle;
  const int fd = OpenNonBlocking(name, O_RDWR);
  if (fd < 0) return kInvalidHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !LockWithoutWaiting(fd, LOCK_EX)) {
    CloseQuietly(fd);
    return kInvalidHandle;
  }
  return fd;
}

FileHandle RawCreateExclusive(const char* name, bool* nameTaken) {
  if (nameTaken != nullptr) *nameTaken = false;
  if (name == nullptr || name[0] == '\0') return kInvalidHandle;
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && nameTaken != nullptr) *nameTaken = errno == EEXIST;
  if (fd < 0) return kInvalidHandle;
  // Nobody else can hold a lock on a file just made; on a file system
  // without locks the file is used unlocked.
  static_cast<void>(LockWithoutWaiting(fd, LOCK_EX));
  return fd;
}

bool DeleteFileNotInUse(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const int fd = OpenNonBlocking(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWithoutWaiting(fd, LOCK_EX);
  // The name must still lead to the file that was locked.
  struct stat named {};
  const bool same = free && ::lstat(path, &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  const bool deleted = same && ::unlink(path) == 0;
  CloseQuietly(fd);
  return deleted;
}

int ProcessId() { return static_cast<int>(::getpid()); }

size_t RawRead(void* buffer, size_t size, size_t count, FileHandle handle, bool* failed) {
  if (failed != nullptr) *failed = false;
  size_t total = 0;
  if (handle < 0 || !TotalBytes(size, count, total)) {
    if (failed != nullptr) *failed = true;
    return 0;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < total) {
    const size_t chunk = std::min<size_t>(total - done, SSIZE_MAX);
    const ssize_t n = ::read(handle, bytes + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // What arrived before the error stays; the caller learns of the error.
      if (failed != nullptr) *failed = true;
      return done;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t RawWrite(const void* buffer, size_t size, size_t count, FileHandle handle) {
  size_t total = 0;
  if (handle < 0 || !TotalBytes(size, count, total)) return 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < total) {
    const size_t chunk = std::min<size_t>(total - done, SSIZE_MAX);
    const ssize_t n = ::write(handle, bytes + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;  // ENOSPC, EIO, EBADF, ...
    }
    if (n == 0) return 0;
    done += static_cast<size_t>(n);
  }
  return total;
}

size_t RawReadAt(FileHandle handle, void* buffer, size_t bytes, uint64_t offset) {
  if (handle < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  auto* at = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(handle, at + done, std::min<size_t>(bytes - done, SSIZE_MAX),
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t RawWriteAt(FileHandle handle, const void* buffer, size_t bytes, uint64_t offset) {
  if (handle < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  const auto* at = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(handle, at + done, std::min<size_t>(bytes - done, SSIZE_MAX),
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return bytes;
}

int RawSeek(FileHandle handle, int32_t low, int32_t high, int origin) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
  }
  if (handle < 0) return -1;
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                        static_cast<uint32_t>(low);
  const auto distance = static_cast<off_t>(static_cast<int64_t>(bits));
  return ::lseek(handle, distance, whence) < 0 ? -1 : 0;
}

bool RawSync(FileHandle handle) {
  if (handle < 0) return false;
  int rc;
  do {
    rc = ::fsync(handle);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

void RawClose(FileHandle handle) { CloseQuietly(handle); }

int RawSeekTo(FileHandle handle, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return RawSeek(handle, static_cast<int32_t>(static_cast<uint32_t>(offset)),
                 static_cast<int32_t>(static_cast<uint32_t>(offset >> 32)), 0);
}


namespace {

// Direct I/O wants its blocks aligned in memory and in the file; a page
// suits every device.
constexpr size_t kDirectAlignment = 4096;

// Whether the system gives huge pages to memory that asks for them: not
// when they are turned off, or not built in.
bool HugePagesOnRequest() {
  char setting[64] = {};
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, setting, sizeof setting - 1);
  ::close(fd);
  return n > 0 && std::strstr(setting, "[never]") == nullptr;
}

// Direct I/O's demands on a file: its alignments in memory and in the file,
// or none when it takes no direct I/O.
struct DirectAlignment {
  uint32_t memory = 0;
  uint32_t offset = 0;
  bool Suits(const void* data, size_t bytes, uint64_t at) const {
    return memory != 0 && offset != 0 && reinterpret_cast<uintptr_t>(data) % memory == 0 &&
           bytes % offset == 0 && at % offset == 0;
  }
};

DirectAlignment DirectAlignmentOf(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN | STATX_TYPE, &sx) != 0 ||
      (sx.stx_mask & STATX_DIOALIGN) == 0 || !S_ISREG(sx.stx_mode)) {
    return {};
  }
  return {sx.stx_dio_mem_align, sx.stx_dio_offset_align};
}

// The file of `fd` opened a second time, with `flags` (and close-on-exec):
// not a duplicate, whose flags and lock would be the caller's handle's own.
// -1 when that fails or the name now leads to another file.
int OpenAgain(int fd, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int again;
  do {
    again = ::open(self.c_str(), flags | O_CLOEXEC);
  } while (again < 0 && errno == EINTR);
  if (again >= 0 && !SameFile(fd, again)) {
    CloseQuietly(again);
    again = -1;
  }
  return again;
}

// The file of `fd` opened anew for direct reading, when its file system
// reads directly into page-aligned blocks of `blockBytes` from `offset` on;
// -1 otherwise.
int OpenForDirectReading(int fd, uint64_t offset, size_t blockBytes) {
  const DirectAlignment alignment = DirectAlignmentOf(fd);
  if (alignment.memory == 0 || kDirectAlignment % alignment.memory != 0 ||
      !alignment.Suits(nullptr, blockBytes, offset)) {
    return -1;
  }
  return OpenAgain(fd, O_RDONLY | O_DIRECT);
}

// How many bytes of the file from `offset` (page-aligned) on, up to
// `bytes`, the system's cache holds without a gap: looked at through a
// mapping that is never touched, so nothing is read. 0 when it cannot be
// told.
uint64_t CachedRunAt(int fd, uint64_t offset, size_t bytes) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || bytes == 0 || offset % static_cast<uint64_t>(page) != 0 ||
      offset > static_cast<uint64_t>(INT64_MAX)) {
    return 0;
  }
  const size_t pageBytes = static_cast<size_t>(page);
  std::vector<unsigned char> resident((bytes + pageBytes - 1) / pageBytes);
  void* const mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (mapping == MAP_FAILED) return 0;
  const bool looked = ::mincore(mapping, bytes, resident.data()) == 0;
  ::munmap(mapping, bytes);
  if (!looked) return 0;
  const auto gap = std::find_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; });
  return std::min<uint64_t>(uint64_t(gap - resident.begin()) * pageBytes, bytes);
}

// Waits under `lock` until `done`, running `whileWaiting` (without the
// lock) every kWaitStepMs meanwhile; without one, simply until `done`.
template <typename Done>
void WaitInSteps(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const Done& done,
                 const WaitStep& whileWaiting) {
  if (!whileWaiting) {
    changed.wait(lock, done);
    return;
  }
  while (!changed.wait_for(lock, std::chrono::milliseconds(kWaitStepMs), done)) {
    lock.unlock();
    whileWaiting();
    lock.lock();
  }
}

}  // namespace

IoMemory::IoMemory(size_t bytes) {
  constexpr size_t kHugePageBytes = size_t{2} << 20;
  const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  mappingBytes_ = rounded + kHugePageBytes;
  mapping_ = ::mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping_);
  data_ = reinterpret_cast<unsigned char*>((start + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
  hugePages_ = ::madvise(data_, rounded, MADV_HUGEPAGE) == 0 && HugePagesOnRequest();
}

IoMemory::~IoMemory() { ::munmap(mapping_, mappingBytes_); }

BlockWriter::~BlockWriter() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty(); });
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  CloseDirectHandle();
  TrimSize();
}

// Sets the size of the handle's file ahead of `end`, in steps, once the
// bytes handed over reach past the size set before.
void BlockWriter::SetSizeAhead(FileHandle handle, uint64_t end) {
  struct stat st {};
  if (sizedFor_ != handle || ::fstat(handle, &st) != 0 || static_cast<uint64_t>(st.st_dev) != sizedDevice_ ||
      static_cast<uint64_t>(st.st_ino) != sizedInode_) {
    TrimSize();
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return;
    sizedFor_ = handle;
    sizedDevice_ = static_cast<uint64_t>(st.st_dev);
    sizedInode_ = static_cast<uint64_t>(st.st_ino);
    sizedTo_ = static_cast<uint64_t>(st.st_size);
    handedEnd_ = sizedTo_;
  }
  handedEnd_ = std::max(handedEnd_, end);
  if (end <= sizedTo_ || end > static_cast<uint64_t>(INT64_MAX) - kSizeStep) return;
  const uint64_t to = (end + kSizeStep - 1) / kSizeStep * kSizeStep;
  int rc;
  do {
    rc = ::ftruncate(handle, static_cast<off_t>(to));
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) sizedTo_ = to;
}

// Gives the file whose size was set ahead the size of the bytes handed over
// for it, when its handle still leads to it.
void BlockWriter::TrimSize() {
  if (sizedFor_ == kInvalidHandle) return;
  struct stat st {};
  if (sizedTo_ > handedEnd_ && ::fstat(sizedFor_, &st) == 0 && static_cast<uint64_t>(st.st_dev) == sizedDevice_ &&
      static_cast<uint64_t>(st.st_ino) == sizedInode_ && static_cast<uint64_t>(st.st_size) == sizedTo_) {
    int rc;
    do {
      rc = ::ftruncate(sizedFor_, static_cast<off_t>(handedEnd_));
    } while (rc < 0 && errno == EINTR);
  }
  sizedFor_ = kInvalidHandle;
}

namespace {

// Writes `headBytes` at `head` and then `bytes` at `data` to the file from
// `offset` on, in as many calls as the system takes: true when all were written.
bool WriteTwoPiecesAt(int fd, const unsigned char* head, size_t headBytes, const unsigned char* data, size_t bytes,
                      uint64_t offset) {
  const size_t total = headBytes + bytes;
  size_t done = 0;
  while (done < total) {
    iovec pieces[2];
    int count = 0;
    if (done < headBytes) {
      pieces[count++] = {const_cast<unsigned char*>(head) + done, headBytes - done};
      if (bytes > 0) pieces[count++] = {const_cast<unsigned char*>(data), bytes};
    } else {
      pieces[count++] = {const_cast<unsigned char*>(data) + (done - headBytes), total - done};
    }
    const ssize_t n = ::pwritev(fd, pieces, count, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a job's bytes: through the direct handle when it has one, and
// through the caller's (the cache) when there is none or the file system
// turns the direct write down after all. Whether it went direct, through `direct`.
bool WriteJobBytes(FileHandle handle, int directHandle, const unsigned char* head, size_t headBytes,
                   const unsigned char* data, size_t bytes, uint64_t offset, bool& direct) {
  direct = directHandle >= 0 && WriteTwoPiecesAt(directHandle, head, headBytes, data, bytes, offset);
  return direct || WriteTwoPiecesAt(handle, head, headBytes, data, bytes, offset);
}

}  // namespace

// A thread: writes the first job no other thread has taken, again and again.
// After a failure the jobs left for the same handle are not written: their
// file has a hole already.
void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto job = jobs_.end();
    changed_.wait(lock, [&] {
      job = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.taken; });
      return stopping_ || job != jobs_.end();
    });
    if (stopping_) return;
    job->taken = true;
    const bool skip = failed_ && failedHandle_ == job->handle;
    lock.unlock();
    // The job stays where it is in the list until this thread removes it.
    bool direct = false;
    const bool written = !skip && WriteJobBytes(job->handle, job->direct, job->head.get(), job->headBytes,
                                                job->data, job->bytes, job->offset, direct);
    lock.lock();
    if (!written) {
      failed_ = true;
      failedHandle_ = job->handle;
    }
    if (job->batch == batch_) {
      batchDirect_ = batchDirect_ || direct;
      batchCached_ = batchCached_ || !direct;
    }
    jobs_.erase(job);
    changed_.notify_all();
  }
}

bool BlockWriter::Hand(Job job) {
  for (; threadsRunning_ < kThreads; ++threadsRunning_) {
    try {
      threads_[static_cast<size_t>(threadsRunning_)] = std::thread([this] { Run(); });
    } catch (...) {
      break;
    }
  }
  if (threadsRunning_ == 0) {
    // No thread: written here and now.
    bool direct = false;
    const bool written = WriteJobBytes(job.handle, job.direct, job.head.get(), job.headBytes, job.data, job.bytes,
                                       job.offset, direct);
    std::lock_guard<std::mutex> lock(mutex_);
    batchDirect_ = batchDirect_ || direct;
    batchCached_ = batchCached_ || !direct;
    if (!written) {
      failed_ = true;
      failedHandle_ = job.handle;
    }
    return written;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.batch = batch_;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
  return true;
}

void BlockWriter::WaitFor(const std::function<bool()>& done, const WaitStep& whileWaiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitInSteps(lock, changed_, done, whileWaiting);
}

bool BlockWriter::TakeFailure(FileHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_ || failedHandle_ != handle) return false;
  failed_ = false;
  failedHandle_ = kInvalidHandle;
  return true;
}

void BlockWriter::WaitUntilFree(const void* from, size_t bytes, const WaitStep& whileWaiting) {
  const auto* begin = static_cast<const unsigned char*>(from);
  const unsigned char* end = begin + bytes;
  WaitFor(
      [&] {
        return std::none_of(jobs_.begin(), jobs_.end(), [&](const Job& job) {
          return job.bytes > 0 && job.data < end && begin < job.data + job.bytes;
        });
      },
      whileWaiting);
}

bool BlockWriter::Drain(FileHandle handle, const WaitStep& whileWaiting) {
  WaitFor([&] { return jobs_.empty(); }, whileWaiting);
  return !TakeFailure(handle);
}

bool BlockWriter::WroteDirect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return batchDirect_ && !batchCached_;
}

// The handle for direct writes to the file of `handle`: opened anew (not a
// duplicate, whose flags would be the caller's), once per file. -1 where the
// file cannot be opened so.
int BlockWriter::DirectHandleFor(FileHandle handle) {
  if (direct_ >= 0 && directFor_ == handle && SameFile(handle, direct_)) return direct_;
  // Another file now: the writes through the old handle end first.
  WaitFor([&] { return jobs_.empty(); }, {});
  CloseDirectHandle();
  directFor_ = handle;
  direct_ = OpenAgain(handle, O_WRONLY | O_DIRECT);
  return direct_;
}

void BlockWriter::CloseDirectHandle() {
  CloseQuietly(direct_);
  direct_ = -1;
  directFor_ = kInvalidHandle;
}

namespace {

// The largest block of a file system whose parts the block writer keeps back.
constexpr size_t kLargestCarriedBlock = size_t{64} << 10;

// The file system's block size for the handle's file, when direct writes of
// whole blocks suit it (a multiple of the direct offset alignment, not too
// large to keep back); 0 otherwise.
size_t CarriedBlockOf(int fd, const DirectAlignment& alignment) {
  struct stat st {};
  if (alignment.offset == 0 || ::fstat(fd, &st) != 0) return 0;
  const size_t block = static_cast<size_t>(st.st_blksize);
  return block != 0 && block % alignment.offset == 0 && block <= kLargestCarriedBlock ? block : 0;
}

}  // namespace

bool BlockWriter::Queue(FileHandle handle, const void* data, size_t bytes) {
  return QueueBytes(handle, data, bytes, true);
}

bool BlockWriter::QueueBytes(FileHandle handle, const void* data, size_t bytes, bool sizeAhead) {
  if (handle < 0 || TakeFailure(handle)) return false;
  if (bytes == 0) return true;
  const off_t start = ::lseek(handle, 0, SEEK_CUR);
  if (start < 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ += 1;
    batchDirect_ = false;
    batchCached_ = false;
  }
  const auto* from = static_cast<const unsigned char*>(data);
  uint64_t at = static_cast<uint64_t>(start);
  size_t left = bytes;
  const DirectAlignment alignment = DirectAlignmentOf(handle);
  const size_t block = CarriedBlockOf(handle, alignment);
  const int direct = block != 0 ? DirectHandleFor(handle) : -1;

  // What was kept back begins a block; this write fills it up first, and
  // the full block goes out in front of the rest, from a copy of its own.
  Job first;
  first.handle = handle;
  first.direct = direct;
  if (carryBytes_ > 0) {
    if (carryHandle_ != handle || carryOffset_ + carryBytes_ != at || block == 0) return false;
    const size_t fill = std::min(left, block - carryBytes_);
    std::memcpy(carry_.get() + carryBytes_, from, fill);
    carryBytes_ += fill;
    from += fill;
    at += fill;
    left -= fill;
    if (carryBytes_ == block) {
      first.head.reset(static_cast<unsigned char*>(std::aligned_alloc(kDirectAlignment, kLargestCarriedBlock)));
      if (!first.head) return false;
      std::memcpy(first.head.get(), carry_.get(), block);
      first.headBytes = block;
      first.offset = carryOffset_;
      carryBytes_ = 0;
    }
  }

  const bool whole = direct >= 0 && left > 0 && at % block == 0 && alignment.Suits(from, left / block * block, at);
  const size_t wholeBytes = whole ? left / block * block : 0;
  const size_t rest = left - wholeBytes;
  // Whatever the write, a size set ahead for the file ends up behind it.
  const uint64_t end = static_cast<uint64_t>(start) + bytes;
  if (sizeAhead && (wholeBytes > 0 || first.headBytes > 0)) {
    SetSizeAhead(handle, end);
  } else if (sizedFor_ == handle) {
    handedEnd_ = std::max(handedEnd_, end);
  }
  // The whole blocks in pieces, the block completed from what was kept back in front.
  size_t done = 0;
  do {
    Job job = first.headBytes > 0 ? std::move(first) : Job{};
    first.headBytes = 0;
    const size_t piece = std::min(wholeBytes - done, kPieceBytes);
    if (job.headBytes == 0) {
      if (piece == 0) break;
      job.handle = handle;
      job.direct = direct;
      job.offset = at + done;
    }
    job.data = from + done;
    job.bytes = piece;
    done += piece;
    if (!Hand(std::move(job))) return false;
  } while (done < wholeBytes);
  if (rest > 0) {
    const bool keep = wholeBytes > 0 && rest % alignment.offset == 0;
    if (keep && !carry_) {
      carry_.reset(static_cast<unsigned char*>(std::aligned_alloc(kDirectAlignment, kLargestCarriedBlock)));
    }
    if (keep && carry_) {
      std::memcpy(carry_.get(), from + wholeBytes, rest);
      carryHandle_ = handle;
      carryOffset_ = at + wholeBytes;
      carryBytes_ = rest;
    } else {
      Job cached;
      cached.handle = handle;
      cached.data = from + wholeBytes;
      cached.bytes = rest;
      cached.offset = at + wholeBytes;
      if (!Hand(std::move(cached))) return false;
    }
  }
  return ::lseek(handle, start + static_cast<off_t>(bytes), SEEK_SET) >= 0;
}

size_t BlockWriter::Write(FileHandle handle, const void* data, size_t bytes, const WaitStep& whileWaiting) {
  if (handle < 0 || bytes == 0) return 0;
  const bool earlier = Drain(handle, whileWaiting);
  const bool handed = QueueBytes(handle, data, bytes, false);
  const bool written = Drain(handle, whileWaiting);
  return earlier && handed && written ? bytes : 0;
}

bool BlockWriter::Finish(FileHandle handle, const WaitStep& whileWaiting) {
  bool written = Drain(handle, whileWaiting);
  if (carryBytes_ > 0 && carryHandle_ == handle) {
    // The file's last piece: directly where the file system takes a part
    // of a block so, else through the cache.
    Job job;
    job.handle = handle;
    job.direct = directFor_ == handle ? direct_ : -1;
    job.head = std::move(carry_);
    job.headBytes = carryBytes_;
    job.offset = carryOffset_;
    carryBytes_ = 0;
    const bool handed = Hand(std::move(job));
    written = Drain(handle, whileWaiting) && handed && written;
  }
  if (directFor_ == handle) CloseDirectHandle();
  if (sizedFor_ == handle) TrimSize();
  return written;
}

void RawReadAheadAt(FileHandle handle, uint64_t offset, uint64_t bytes) {
  if (handle < 0 || bytes == 0 || offset > static_cast<uint64_t>(INT64_MAX)) return;
  ::posix_fadvise(handle, static_cast<off_t>(offset), static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
}

void RawReadOnlyWhatIsAsked(FileHandle handle) {
  if (handle >= 0) ::posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
}

void ReadAheadRequests::Start(FileHandle handle, std::vector<uint64_t> offsets, uint64_t bytes) {
  Stop();
  if (handle < 0 || offsets.empty() || bytes == 0) return;
  const int own = OpenAgain(handle, O_RDONLY);
  if (own < 0) return;
  stop_.store(false, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this, own, offsets = std::move(offsets), bytes] {
      for (const uint64_t offset : offsets) {
        if (stop_.load(std::memory_order_relaxed)) break;
        RawReadAheadAt(own, offset, bytes);
      }
      ::close(own);
    });
  } catch (const std::system_error&) {
    // No thread: the requests are only a head start, the reads happen anyway.
    ::close(own);
  }
}

void ReadAheadRequests::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

bool ReadAheadReader::Follows(FileHandle handle) const {
  if (own_ == kInvalidHandle || handle != caller_) return false;
  struct stat st {};
  if (::fstat(handle, &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
      static_cast<uint64_t>(st.st_ino) != inode_) {
    return false;
  }
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  return at >= 0 && static_cast<uint64_t>(at) == position_;
}

bool ReadAheadReader::Start(FileHandle handle) {
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  struct stat st {};
  if (at < 0 || ::fstat(handle, &st) != 0) return false;
  if (!memory_) {
    try {
      memory_ = std::make_unique<IoMemory>(kBlocks * kBlockBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int i = 0; i < kBlocks; ++i) blocks_[size_t(i)].bytes = memory_->data() + size_t(i) * kBlockBytes;
  }
  for (Block& b : blocks_) b.ready = false;
  const FileHandle own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  own_ = own;
  // In pages of 4 KiB a direct read is slower than the cache's read-ahead.
  direct_ = memory_->hugePages() && S_ISREG(st.st_mode)
                ? OpenForDirectReading(handle, static_cast<uint64_t>(at), kBlockBytes)
                : kInvalidHandle;
  caller_ = handle;
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  position_ = static_cast<uint64_t>(at);
  callerBlock_ = 0;
  ended_ = false;
  endFailed_ = false;
  stopping_ = false;
  stopRequested_.store(false, std::memory_order_relaxed);
  slowDrive_.store(false, std::memory_order_relaxed);
  // What the cache holds from here on the caller gets from it (Read); the
  // threads begin where it ends. Through the cache they would read it from
  // there anyway.
  cachedEnd_ = static_cast<uint64_t>(at);
  if (direct_ != kInvalidHandle) cachedEnd_ += CachedRunAt(own_, cachedEnd_, kBlocks * kBlockBytes);
  cacheStillHolds_ = true;
  const uint64_t threadsFrom = cachedEnd_;
  for (int t = 0; t < kThreads; ++t) {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reading_;
      }
      threads_[static_cast<size_t>(t)] = std::thread([this, threadsFrom, t] {
        ReadBlocks(threadsFrom, t);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          --reading_;
        }
        changed_.notify_all();
      });
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --reading_;
      }
      Stop();
      return false;
    }
  }
  return true;
}

// Reads the block at `offset` (the whole block, or up to the end of the
// file or a failure): directly while the pieces stay aligned, through the
// cache after a piece that does not, or when the file system turns a direct
// read down. It reads in pieces, so that a reader told to stop ends soon
// even on a slow drive: 2 MiB directly (smaller direct reads cost the disk
// more than they move), 512 KiB through the cache; 128 KiB either way on a
// slow drive (SetSlowDrive), so that a stop waits some 15 ms for the piece
// in flight rather than a fifth of a second. Returns early when told to stop.
size_t ReadAheadReader::FillBlock(unsigned char* to, uint64_t offset, bool& failed) {
  constexpr size_t kDirectPiece = size_t{2} << 20;
  constexpr size_t kCachedPiece = size_t{512} << 10;
  constexpr size_t kSlowDrivePiece = size_t{128} << 10;
  failed = false;
  bool direct = direct_ != kInvalidHandle;
  size_t done = 0;
  while (done < kBlockBytes && !stopRequested_.load(std::memory_order_relaxed)) {
    const size_t piece = std::min(kBlockBytes - done, slowDrive_.load(std::memory_order_relaxed) ? kSlowDrivePiece
                                                      : direct ? kDirectPiece
                                                               : kCachedPiece);
    const ssize_t n = ::pread(direct ? direct_ : own_, to + done, piece, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && direct && errno == EINVAL) {
      direct = false;
      continue;
    }
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    if (done % kDirectAlignment != 0) direct = false;
  }
  return done;
}

// A drive that gives under kSlowDriveBytesPerSecond (an optical one) is read
// in small pieces, and without the system's read-ahead through the cache,
// whose requests a stop would otherwise wait for too.
void ReadAheadReader::SetSlowDrive(bool slow) {
  if (slowDrive_.exchange(slow, std::memory_order_relaxed) == slow) return;
  ::posix_fadvise(own_, 0, 0, slow ? POSIX_FADV_RANDOM : POSIX_FADV_NORMAL);
}

// A thread: fills the blocks `first`, `first` + kThreads, ... of the file
// from `start` on, each as soon as the caller has used up what its place
// held before, until the file ends or fails or the reader stops.
void ReadAheadReader::ReadBlocks(uint64_t start, int first) {
  for (uint64_t k = static_cast<uint64_t>(first);; k += kThreads) {
    Block& b = blocks_[static_cast<size_t>(k % kBlocks)];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !b.ready; });
      if (stopping_) return;
    }
    // The block is the thread's until it is marked ready.
    const uint64_t offset = start + k * kBlockBytes;
    bool failed = false;
    const auto began = std::chrono::steady_clock::now();
    const size_t done = FillBlock(b.bytes, offset, failed);
    if (done == kBlockBytes) {
      // Each of the threads gets its share of the drive.
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      SetSlowDrive(static_cast<double>(done) * kThreads < kSlowDriveBytesPerSecond * seconds);
    }
    if (stopRequested_.load(std::memory_order_relaxed)) return;
    b.offset = offset;
    b.filled = done;
    b.taken = 0;
    b.last = failed || done < kBlockBytes;
    b.failed = failed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b.ready = true;
    }
    changed_.notify_all();
    if (b.last) return;
  }
}

size_t ReadAheadReader::Read(FileHandle handle, void* to, size_t bytes, bool* failed,
                             const WaitStep& whileWaiting) {
  if (!Follows(handle)) {
    Stop();
    if (handle < 0 || !Start(handle)) return RawRead(to, 1, bytes, handle, failed);
  }
  if (failed != nullptr) *failed = false;
  auto* out = static_cast<unsigned char*>(to);
  size_t done = 0;
  // What the system's cache held when the reading began (the program's
  // first look at the input has just read it, say) is copied from the cache
  // straight into the caller's bytes, while the threads read on from where
  // it ends: a direct read would fetch it from the disk again, and it never
  // passes through the blocks. In large pieces while the cache still holds
  // them (a read that would wait for the disk is turned down); once it
  // does not (the system has let some of it go meanwhile, and the drive may
  // be a slow one), in small ones with the caller's step between them.
  auto stepDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitStepMs);
  while (done < bytes && !ended_ && position_ < cachedEnd_) {
    constexpr size_t kHeldPiece = size_t{2} << 20;
    constexpr size_t kSmallPiece = size_t{128} << 10;
    const size_t left = std::min(bytes - done, static_cast<size_t>(cachedEnd_ - position_));
    ssize_t n;
    if (cacheStillHolds_) {
      iovec piece{out + done, std::min(left, kHeldPiece)};
      n = ::preadv2(own_, &piece, 1, static_cast<off_t>(position_), RWF_NOWAIT);
      if (n < 0 && errno == EINTR) continue;
      // Not all there (or no such reads here): the rest in small pieces.
      if (n < 0 || static_cast<size_t>(n) < piece.iov_len) cacheStillHolds_ = false;
      if (n < 0) continue;
    } else {
      n = ::pread(own_, out + done, std::min(left, kSmallPiece), static_cast<off_t>(position_));
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) {
      // The file ends (or fails) before what the cache held: cut short since.
      ended_ = true;
      endFailed_ = n < 0;
      break;
    }
    done += static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
    if (whileWaiting && std::chrono::steady_clock::now() >= stepDue) {
      if (!whileWaiting()) break;
      stepDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitStepMs);
    }
  }
  while (done < bytes && !ended_) {
    Block& b = blocks_[static_cast<size_t>(callerBlock_)];
    bool gaveUp = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto ready = [&] { return b.ready; };
      if (!whileWaiting) {
        changed_.wait(lock, ready);
      } else {
        while (!changed_.wait_for(lock, std::chrono::milliseconds(kWaitStepMs), ready)) {
          lock.unlock();
          const bool goOn = whileWaiting();
          lock.lock();
          if (!goOn) {
            gaveUp = !b.ready;
            break;
          }
        }
      }
    }
    if (gaveUp) break;
    if ((b.taken == 0 || done == 0) && b.filled > b.taken) {
      // Another process may have cut the file short since the block was read
      // (a block device, a drive, has no size there to say so).
      struct stat st {};
      if (::fstat(own_, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < b.offset + b.filled) {
        b.filled = static_cast<uint64_t>(st.st_size) > b.offset
                       ? static_cast<size_t>(static_cast<uint64_t>(st.st_size) - b.offset)
                       : 0;
        b.last = true;
        b.failed = false;
      }
    }
    const size_t n = std::min(bytes - done, b.filled - b.taken);
    if (n > 0) std::memcpy(out + done, b.bytes + b.taken, n);
    b.taken += n;
    done += n;
    position_ += n;
    if (b.taken == b.filled) {
      if (b.last) {
        ended_ = true;
        endFailed_ = b.failed;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        b.ready = false;
      }
      changed_.notify_all();
      callerBlock_ = (callerBlock_ + 1) % kBlocks;
    }
  }
  if (failed != nullptr && done < bytes && endFailed_) *failed = true;
  if (::lseek(handle, static_cast<off_t>(position_), SEEK_SET) < 0) {
    Stop();
    if (failed != nullptr) *failed = true;
  }
  return done;
}

void ReadAheadReader::Stop(const WaitStep& whileWaiting) {
  if (own_ == kInvalidHandle) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    stopRequested_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    if (whileWaiting) WaitInSteps(lock, changed_, [&] { return reading_ == 0; }, whileWaiting);
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  ::close(own_);
  if (direct_ != kInvalidHandle) ::close(direct_);
  own_ = kInvalidHandle;
  direct_ = kInvalidHandle;
  caller_ = kInvalidHandle;
}

int64_t RawPosition(FileHandle handle) {
  if (handle < 0) return -1;
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

std::optional<DirectoryEntry> LookUpPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  struct stat st {};
  if (::stat(path, &st) != 0) return std::nullopt;
  return EntryFromStat(LastComponent(path), st);
}

bool PathExists(const char* path) { return LookUpPath(path).has_value(); }

bool NameMatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;  // every name, with or without a dot
  size_t n = 0, p = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += std::min(CharacterLength(static_cast<unsigned char>(name[n])), name.size() - n);
      ++p;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(name[n])) {
      ++n;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      // Let the last '*' take one more character and try again from there.
      p = starPattern + 1;
      starName += std::min(CharacterLength(static_cast<unsigned char>(name[starName])),
                           name.size() - starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<DirectoryEntry> ListFolder(const char* folder, std::string_view pattern) {
  std::vector<DirectoryEntry> entries;
  if (folder == nullptr || folder[0] == '\0') return entries;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return entries;
  const int dirFd = ::dirfd(dir);
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (!NameMatchesPattern(name, pattern)) continue;
    struct stat st {};
    // A dangling link is still an entry: describe the link itself.
    if (::fstatat(dirFd, d->d_name, &st, 0) != 0 &&
        ::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // vanished while listing
    }
    entries.push_back(EntryFromStat(name, st));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

std::optional<std::string> FindEntryIgnoringCase(const char* folder, std::string_view name) {
  if (folder == nullptr || name.empty()) return std::nullopt;
  const std::string base = WithSeparator(folder);
  const std::string exact = base + std::string(name);
  if (PathExists(exact.c_str())) return exact;
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return std::nullopt;
  // Several spellings may exist side by side; take the first in name order.
  std::optional<std::string> found;
  while (const dirent* d = ::readdir(dir)) {
    if (EqualIgnoringCase(d->d_name, name) && (!found || std::string_view(d->d_name) < *found)) {
      found = d->d_name;
    }
  }
  ::closedir(dir);
  if (!found) return std::nullopt;
  return base + *found;
}

std::optional<FileIdentity> IdentityOfPath(const char* path, bool followLinks) {
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  struct stat st {};
  if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<std::string> FollowLinks(const char* path) {
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  std::string current = path;
  constexpr int kMostLinks = 40;  // as the system's own limit on a path
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return std::nullopt;
    if (target.front() != kPathSeparator) {
      const size_t slash = current.rfind(kPathSeparator);
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = std::move(target);
  }
  return std::nullopt;
}

bool MayWriteFile(const char* path) { return path != nullptr && ::access(path, W_OK) == 0; }

bool CopyPermissions(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  struct stat st {};
  return ::stat(from, &st) == 0 && ::chmod(to, st.st_mode & 07777) == 0;
}

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::Outcome FolderLock::Take(const char* folder) {
  Release();
  if (folder == nullptr || folder[0] == '\0') return Outcome::Unsupported;
  const int fd = OpenNonBlocking(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Outcome::Unsupported;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    CloseQuietly(fd);
    return held ? Outcome::HeldElsewhere : Outcome::Unsupported;
  }
  fd_ = fd;
  return Outcome::Held;
}

void FolderLock::Release() {
  CloseQuietly(fd_);  // closing the last descriptor gives the lock back
  fd_ = -1;
}

bool CreateFolder(const char* path) { return path != nullptr && ::mkdir(path, 0777) == 0; }

bool CreateNewFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

FileWriteOutcome WriteOutcomeOf(int error) {
  switch (error) {
    case ENOENT: return FileWriteOutcome::NoFolder;
    case ENOTDIR: return FileWriteOutcome::NotAFolder;
    case EACCES:
    case EPERM:
    case EROFS: return FileWriteOutcome::FolderNotWritable;
    case ENOSPC:
    case EDQUOT: return FileWriteOutcome::NoSpace;
    default: return FileWriteOutcome::Failed;
  }
}

// Names tried for the new file: one is taken only when a run with the same
// process number was cut off and left its file behind.
constexpr int kReplacementAttempts = 100;

}  // namespace

FileWriteOutcome WriteFileReplacing(const char* path, const void* data, size_t bytes) {
  if (path == nullptr || path[0] == '\0' || (data == nullptr && bytes > 0)) return FileWriteOutcome::Failed;
  const std::string_view name(path);
  const size_t slash = name.rfind(kPathSeparator);
  // The new file lies in the same folder, so that the rename replaces the
  // name at once; its own short name never runs past the longest name.
  const std::string folder(slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1));
  struct stat old {};
  const bool replacing = ::lstat(path, &old) == 0 && S_ISREG(old.st_mode);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kReplacementAttempts && fd < 0; ++attempt) {
    temporary = folder + ".kestrel-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return WriteOutcomeOf(errno);
  }
  if (fd < 0) return FileWriteOutcome::Failed;

  int error = 0;
  const auto* from = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < bytes && error == 0;) {
    const ssize_t n = ::write(fd, from + done, bytes - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    } else if (n == 0) {
      error = EIO;
    }
  }
  if (error == 0 && replacing) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only root gives a file away, and only a member of the group gives it
      // that group: a picture that becomes this process's is no reason to fail.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  // On the disk before it takes the name: a crash right after the rename
  // cannot leave a short file in place of the good one.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path) != 0) error = errno;
  if (error == 0) return FileWriteOutcome::Written;
  ::unlink(temporary.c_str());
  return error == ENOSPC || error == EDQUOT ? FileWriteOutcome::NoSpace : FileWriteOutcome::Failed;
}

FileWriteOutcome FolderWriteOutcome(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return FileWriteOutcome::Failed;
  struct stat entry {};
  if (::stat(folder, &entry) != 0) return WriteOutcomeOf(errno);
  if (!S_ISDIR(entry.st_mode)) return FileWriteOutcome::NotAFolder;
  // An unnamed file meets what a new file would (permissions, a read-only
  // mount, an immutable folder, root too) and leaves nothing behind; where
  // the file system has none, the permissions are asked for.
  const int probe = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return WriteOutcomeOf(errno);
  } else if (::faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) {
    return WriteOutcomeOf(errno);
  }
  struct statvfs room {};
  if (::statvfs(folder, &room) != 0) return FileWriteOutcome::Written;
  if ((room.f_flag & ST_RDONLY) != 0) return FileWriteOutcome::FolderNotWritable;
  // Root may use the blocks kept back for it. A write fails once the room
  // is gone, while other pieces of the writer may still be under way: a
  // file system with less room than the writer has in flight is full.
  const uint64_t blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
  constexpr uint64_t kFullBelowBytes = uint64_t{BlockWriter::kThreads} * BlockWriter::kPieceBytes;
  if (blocks * uint64_t{room.f_frsize} < kFullBelowBytes) return FileWriteOutcome::NoSpace;
  return FileWriteOutcome::Written;
}

std::string CreateUniqueFolder(const std::string& parent, std::string_view prefix) {
  std::string name = WithSeparator(parent) + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name + kPathSeparator;
}

bool CreateSymbolicLink(const char* target, const char* link) {
  return target != nullptr && link != nullptr && ::symlink(target, link) == 0;
}

bool RemoveEmptyFolder(const char* path) { return path != nullptr && ::rmdir(path) == 0; }

bool DeleteFilePath(const char* path) {
  if (path == nullptr) return false;
  return ::unlink(path) == 0 || errno == ENOENT;
}

bool DeleteFilePath(const char* path, const WaitStep& whileWaiting) {
  if (path == nullptr || !whileWaiting) return DeleteFilePath(path);
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool deleted = false;
  std::thread remover;
  try {
    remover = std::thread([&] {
      const bool gone = DeleteFilePath(path);
      std::lock_guard<std::mutex> lock(mutex);
      deleted = gone;
      done = true;
      changed.notify_all();
    });
  } catch (...) {
    return DeleteFilePath(path);
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    WaitInSteps(lock, changed, [&] { return done; }, whileWaiting);
  }
  remover.join();
  return deleted;
}

bool RenamePath(const char* from, const char* to) {
  return from != nullptr && to != nullptr && ::rename(from, to) == 0;
}

bool SetReadOnly(const char* path, bool readOnly) {
  if (path == nullptr) return false;
  struct stat st {};
  if (::stat(path, &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Read-only takes every write permission away; clearing it gives the owner's back.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::chmod(path, mode) == 0;
}

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

std::string ProgramFolder() {
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind(kPathSeparator);
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash + 1);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == kPathSeparator) return WithSeparator(home);
  struct passwd record {};
  struct passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &record, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == kPathSeparator) {
    return WithSeparator(result->pw_dir);
  }
  return "/";
}

bool FolderIsWritable(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return false;
  // An unnamed file shows the truth (read-only mounts, permissions, quotas)
  // without leaving anything behind.
  int fd = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  std::string name = WithSeparator(folder) + ".kestrel-probe-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

bool IsInstalledProgramFolder(const std::string& programFolder) {
  return PathExists((WithSeparator(programFolder) + "../share/kestrel").c_str());
}

std::string SettingsFolder(const std::string& programFolder) {
  return OwnFolder(programFolder, "XDG_CONFIG_HOME", ".config/");
}

std::string WorkFolder(const std::string& programFolder) {
  return OwnFolder(programFolder, "XDG_CACHE_HOME", ".cache/");
}

}  // namespace kestrel::platform
