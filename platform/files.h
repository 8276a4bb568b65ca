// File, folder and path services of the operating system, in the shape the
// rest of the program uses them: unbuffered handles with 64-bit positions,
// directory lookups, folder listings with name patterns, and the places where
// the program keeps its own files. Nothing here throws; failures are the
// invalid handle, short counts, -1 or false.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrel::platform {

// An open file. `kInvalidHandle` stands for a failed open.
using FileHandle = int;
inline constexpr FileHandle kInvalidHandle = -1;

// Opens `name` with mode "rb" (existing file, reading) or "wb" (create or
// truncate, writing); the mode is compared without regard to case. Any other
// mode gives the invalid handle without touching the file system. The open
// shares nothing: a "wb" open holds an exclusive lock and fails while another
// process has the file open; an "rb" open holds a shared lock. A "wb" open
// never follows a symbolic link in the name's place: it fails instead.
FileHandle RawOpen(const char* name, const char* mode);
// Reads size * count bytes; returns the bytes that arrived: fewer at the end
// of the file, and fewer (perhaps 0) when the read failed. A failure is told
// apart from the end of the file through `failed`, when given: true when the
// read stopped at an error (or the handle is invalid), false otherwise.
size_t RawRead(void* buffer, size_t size, size_t count, FileHandle handle, bool* failed = nullptr);
// Writes size * count bytes; returns size * count only when all were written, else 0.
size_t RawWrite(const void* buffer, size_t size, size_t count, FileHandle handle);
// Reads or writes `bytes` at the byte `offset` of the file, leaving its
// position alone: the count read (fewer at the end of the file or at a
// failure) or written (`bytes` only when all were written, else 0).
size_t RawReadAt(FileHandle handle, void* buffer, size_t bytes, uint64_t offset);
size_t RawWriteAt(FileHandle handle, const void* buffer, size_t bytes, uint64_t offset);
// Moves the position by the 64-bit distance high:low from origin 0 (start),
// 1 (current) or 2 (end). Returns 0, or -1 on failure or any other origin.
int RawSeek(FileHandle handle, int32_t low, int32_t high, int origin);
void RawClose(FileHandle handle);
// Waits until what was written through the handle is on the disk; false when
// the system reports a failure (a write that only now turned out to fail).
bool RawSync(FileHandle handle);

// Asks the system to start reading the `bytes` at `offset` of the file into
// the page cache, without waiting: the disk takes many such small reads at
// once, where reads one after the other would each wait for it.
void RawReadAheadAt(FileHandle handle, uint64_t offset, uint64_t bytes);
// Asks the system to read no more of the file than each read asks for (no
// read-ahead of its own): for small pieces from a drive that may be slow,
// whose next piece would otherwise wait for a read-ahead it did not need.
void RawReadOnlyWhatIsAsked(FileHandle handle);

// Makes many such requests (the `bytes` at each of `offsets`) on a thread of
// its own: one that finds its pages missing takes the caller tens of
// microseconds to hand to the disk, which thousands of them would add to
// the caller's work. The thread asks through a handle of its own, opened
// anew on the caller's file (no lock of the caller's is shared), so the
// caller may close its handle at once.
class ReadAheadRequests {
 public:
  ReadAheadRequests() = default;
  ReadAheadRequests(const ReadAheadRequests&) = delete;
  ReadAheadRequests& operator=(const ReadAheadRequests&) = delete;
  ~ReadAheadRequests() { Stop(); }
  // Stops the requests still being made, then starts these.
  void Start(FileHandle handle, std::vector<uint64_t> offsets, uint64_t bytes);
  // Stops making requests and waits for the thread to end (a request
  // already made is not waited for: the disk takes it on its own).
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Memory for large reads and writes, zeroed: aligned to the huge page size
// and backed by huge pages where the system gives them on request, so that
// direct I/O moves it to and from the disk in few, large pieces. Throws
// std::bad_alloc when there is no memory, as `new` does.
class IoMemory {
 public:
  explicit IoMemory(size_t bytes);
  ~IoMemory();
  IoMemory(const IoMemory&) = delete;
  IoMemory& operator=(const IoMemory&) = delete;
  unsigned char* data() const { return data_; }
  // Whether the system was asked for huge pages and gives them.
  bool hugePages() const { return hugePages_; }

 private:
  void* mapping_ = nullptr;
  size_t mappingBytes_ = 0;
  unsigned char* data_ = nullptr;
  bool hugePages_ = false;
};

// Runs while a read or write waits for the disk (the window's messages, say).
// For a read, false ends the wait.
using WaitStep = std::function<bool()>;
// How long a read or write waits for the disk before it runs its WaitStep.
inline constexpr int kWaitStepMs = 5;
// A drive that gives less than this is taken for a slow one (an optical
// drive, some 10 MB/s): it is read in small pieces, with no read-ahead
// beyond them. A disk gives many times more.
inline constexpr double kSlowDriveBytesPerSecond = 30e6;

// Reads a file on threads of its own, a few blocks ahead of the caller, so
// that the disk and the caller's work go on at once. The threads read
// through their own handles on the caller's file, from the position the
// caller's handle had when the reading began; Read hands the bytes over in
// order and moves the handle's position past them, so that to the caller it
// reads as RawRead does.
// Where the file system allows it and the blocks lie in huge pages, they
// are read past the system's cache (direct I/O), two reads in flight at
// once: the disk puts the bytes straight into the blocks, and the one copy
// made of them is the caller's. In pages of 4 KiB a direct read goes to the
// disk in pieces of a few hundred pages and is slower than the cache's own
// read-ahead; there, as on file systems without direct I/O or from a
// position it cannot start at, the blocks are read through the cache.
class ReadAheadReader {
 public:
  static constexpr int kBlocks = 4;
  static constexpr size_t kBlockBytes = 4194304;  // 4 MiB: 16 MiB ahead in all
  static constexpr int kThreads = 2;              // blocks k, k + 2, ... each
  static_assert(kBlocks % kThreads == 0);
  ReadAheadReader() = default;
  ReadAheadReader(const ReadAheadReader&) = delete;
  ReadAheadReader& operator=(const ReadAheadReader&) = delete;
  ~ReadAheadReader() { Stop(); }

  // Reads `bytes` from the handle's position, as RawRead(to, 1, bytes,
  // handle, failed) does. The first read of a handle, or of one whose
  // position or file changed since, starts the threads anew there; where no
  // thread can be started, the read is a plain one. A file cut short since
  // a block was read ends where it ends now, as a plain read would find it.
  // While it waits for the disk it runs `whileWaiting` every kWaitStepMs;
  // when that says false, the Read returns what it has handed over so far.
  size_t Read(FileHandle handle, void* to, size_t bytes, bool* failed, const WaitStep& whileWaiting = {});
  // Ends the threads (waiting for the reads they are in) and closes their
  // handles; while a slow drive keeps them in a read, `whileWaiting` runs
  // every kWaitStepMs.
  void Stop(const WaitStep& whileWaiting = {});
  // Whether the blocks now come past the system's cache.
  bool ReadsDirect() const { return direct_ != kInvalidHandle; }

 private:
  struct Block {
    unsigned char* bytes = nullptr;  // kBlockBytes in `memory_`
    uint64_t offset = 0;  // where in the file the block begins
    size_t filled = 0;
    size_t taken = 0;     // bytes the caller has taken
    bool ready = false;   // filled by a thread, not yet used up by the caller
    bool last = false;    // the file ended (or failed) within it
    bool failed = false;
  };
  bool Follows(FileHandle handle) const;
  bool Start(FileHandle handle);
  void ReadBlocks(uint64_t start, int first);
  size_t FillBlock(unsigned char* to, uint64_t offset, bool& failed);
  void SetSlowDrive(bool slow);

  std::unique_ptr<IoMemory> memory_;  // the blocks, kept until the reader goes away
  std::array<Block, kBlocks> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;  // guarded by mutex_, as are the blocks' `ready`
  std::atomic<bool> stopRequested_{false};  // the same, for a read between its pieces
  std::atomic<bool> slowDrive_{false};      // the last block came at a disc's rate: small pieces
  std::array<std::thread, kThreads> threads_;
  int reading_ = 0;  // threads not yet ended, guarded by mutex_
  FileHandle own_ = kInvalidHandle;     // the threads' duplicate, through the cache
  FileHandle direct_ = kInvalidHandle;  // the same file opened for direct I/O, or none
  FileHandle caller_ = kInvalidHandle;  // the handle they read for
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t position_ = 0;  // the caller's position: the next byte Read hands over
  uint64_t cachedEnd_ = 0;  // the system's cache held the file up to here when the reading began
  bool cacheStillHolds_ = false;  // no read before cachedEnd_ found the cache without its bytes yet
  int callerBlock_ = 0;
  bool ended_ = false;     // the caller has taken the last block
  bool endFailed_ = false;
};

// Writes large blocks of files on threads of its own, so that the caller
// can go on with its work (or keep a window alive) while the disk takes
// them: each write is cut into pieces of kPieceBytes, and kThreads of them
// are on their way to the disk at once. Where the file system allows it
// (and the bytes, their length and the file position suit it) the blocks
// go to the disk past the system's cache, through a second handle of the
// same file opened for direct I/O: no copy is made of them, and nothing is
// left in the cache for a later sync to write out. A direct write that does
// not end on a block of the file system keeps its last piece (under one
// block) back and writes it with the start of the next write, since writes
// that cover parts of blocks take the file system a slower way; Finish
// writes what is kept back. Elsewhere the blocks are written as RawWrite
// writes them. While it writes a file ahead of the caller, the writer sets
// the file's size ahead of the bytes handed over (a file system takes
// several writes inside a file at once, but only one at a time that makes
// it longer); Finish gives the file the size of what was written.
class BlockWriter {
 public:
  static constexpr int kThreads = 4;
  static constexpr size_t kPieceBytes = size_t{4} << 20;  // 4 MiB: what a disk takes in one request
  static constexpr uint64_t kSizeStep = uint64_t{64} << 20;  // how far ahead the size is set
  BlockWriter() = default;
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  // Finishes the writes handed over (their handles must still be open), so
  // that a run that ends early leaves its files as they would be written
  // one write after the other; a file whose size was set ahead gets the
  // size of what was handed over.
  ~BlockWriter();

  // Writes `bytes` at the handle's position and moves it past them, as
  // RawWrite(data, 1, bytes, handle) does: `bytes` when all were written
  // (or are kept back for the next write), else 0. While the disk takes
  // them it runs `whileWaiting` every kWaitStepMs (its answer does not end
  // the write: the bytes stay in use until it is done). Waits for the
  // writes handed over before, too.
  size_t Write(FileHandle handle, const void* data, size_t bytes, const WaitStep& whileWaiting = {});
  // Hands `bytes` at the handle's position to the threads, moves the
  // position past them and returns at once. The bytes must stay as they are
  // until the threads are done with them (WaitUntilFree, Drain, Finish).
  // false when an earlier write to the handle failed (reported once) or the
  // handle has bytes kept back from elsewhere in the file; nothing is
  // handed over then.
  bool Queue(FileHandle handle, const void* data, size_t bytes);
  // Waits until no write handed over still reads any of the `bytes` at
  // `from`, running `whileWaiting` every kWaitStepMs meanwhile.
  void WaitUntilFree(const void* from, size_t bytes, const WaitStep& whileWaiting = {});
  // Waits until every write handed over is done: false when one to the
  // handle failed (reported once).
  bool Drain(FileHandle handle, const WaitStep& whileWaiting = {});
  // Waits for the writes to the handle and writes what is kept back for it,
  // before it is closed: true when all of it was written.
  bool Finish(FileHandle handle, const WaitStep& whileWaiting = {});
  // Whether all of the last write's bytes that went to the disk went past
  // the system's cache (false when it only added to what is kept back).
  bool WroteDirect();

 private:
  struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  using OwnBytes = std::unique_ptr<unsigned char, FreeBytes>;
  // Bytes of the file from `offset` on: `head` (a block completed from
  // bytes kept back), then the caller's `data`.
  struct Job {
    FileHandle handle = kInvalidHandle;  // the caller's: written through when not direct
    int direct = -1;                     // the direct handle to write through, or none
    OwnBytes head;
    size_t headBytes = 0;
    const unsigned char* data = nullptr;
    size_t bytes = 0;
    uint64_t offset = 0;
    uint64_t batch = 0;  // the Queue call it came from
    bool taken = false;  // a thread writes it
  };
  bool QueueBytes(FileHandle handle, const void* data, size_t bytes, bool sizeAhead);
  void SetSizeAhead(FileHandle handle, uint64_t end);
  void TrimSize();
  bool Hand(Job job);
  int DirectHandleFor(FileHandle handle);
  void CloseDirectHandle();
  void WaitFor(const std::function<bool()>& done, const WaitStep& whileWaiting);
  bool TakeFailure(FileHandle handle);
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Job> jobs_;    // guarded by mutex_, in the order handed over, until written
  bool stopping_ = false;  // guarded by mutex_
  bool failed_ = false;    // guarded by mutex_: a write to failedHandle_ failed, not reported yet
  FileHandle failedHandle_ = kInvalidHandle;
  uint64_t batch_ = 0;         // guarded by mutex_: the latest Queue call
  bool batchDirect_ = false;   // guarded by mutex_: a piece of it went past the cache
  bool batchCached_ = false;   // guarded by mutex_: a piece of it went through the cache, or failed
  std::array<std::thread, kThreads> threads_;
  int threadsRunning_ = 0;
  // The second handle of the file being written, for direct I/O.
  FileHandle directFor_ = kInvalidHandle;
  int direct_ = -1;
  // The file whose size was set ahead of the writes (which it was, and to
  // what), and the end of the bytes handed over for it.
  FileHandle sizedFor_ = kInvalidHandle;
  uint64_t sizedDevice_ = 0;
  uint64_t sizedInode_ = 0;
  uint64_t sizedTo_ = 0;
  uint64_t handedEnd_ = 0;
  // The bytes kept back: the start of a block of `carryHandle_`'s file.
  OwnBytes carry_;
  FileHandle carryHandle_ = kInvalidHandle;
  uint64_t carryOffset_ = 0;
  size_t carryBytes_ = 0;
};

// Opens an existing regular file for reading and writing in place (no
// truncation), sharing nothing: an exclusive lock, refused while another
// run of the program holds the file. The invalid handle on failure.
FileHandle RawOpenForUpdate(const char* name);

// Creates `name` as a new file for reading and writing, readable by the
// owner only, and holds an exclusive lock on it while it is open (so that
// others can tell a file in use from one left behind). Never opens an
// existing file and never follows a link: when anything of that name exists
// (a link included, dangling or not), the open fails and `nameTaken`, when
// given, is set. The invalid handle on failure.
FileHandle RawCreateExclusive(const char* name, bool* nameTaken = nullptr);

// Deletes the regular file `path` when no process holds a lock on it (its
// exclusive lock is taken first, and held while the name is removed); false
// when it is in use or cannot be deleted.
bool DeleteFileNotInUse(const char* path);

// The process's own number (for names that must differ between runs).
int ProcessId();

// Seek helper for the common case of an absolute 64-bit byte offset.
int RawSeekTo(FileHandle handle, uint64_t offset);
// The handle's byte position, or -1.
int64_t RawPosition(FileHandle handle);

// Directory entry attributes, as far as the program looks at them.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeHidden = 0x02;
inline constexpr uint32_t kAttributeFolder = 0x10;
// Neither a regular file nor a folder: a device node, a FIFO or a socket.
inline constexpr uint32_t kAttributeSpecial = 0x100;

struct DirectoryEntry {
  std::string name;      // entry name without its folder
  uint64_t size = 0;     // 64-bit file size (0 for folders)
  uint32_t attributes = 0;
  bool IsFolder() const { return (attributes & kAttributeFolder) != 0; }
  bool IsRegularFile() const { return (attributes & (kAttributeFolder | kAttributeSpecial)) == 0; }
};

// Looks a path up in its directory (every attribute allowed). Empty when
// there is no such entry.
std::optional<DirectoryEntry> LookUpPath(const char* path);
bool PathExists(const char* path);

// Lists the entries of `folder` whose names match `pattern` ("*.*", "*.VRO",
// "*.I0?", "*.EXE"; '*' any run, '?' one character; without regard to case).
// "*.*" matches every entry. "." and ".." are never listed. The order is the
// order of the names, byte by byte.
std::vector<DirectoryEntry> ListFolder(const char* folder, std::string_view pattern);
bool NameMatchesPattern(std::string_view name, std::string_view pattern);

// Finds an entry of `folder` whose name equals `name` without regard to case
// (recorders write upper-case names; copies may be lower case). Returns the
// full path of the entry as it is spelt on disk, or empty.
std::optional<std::string> FindEntryIgnoringCase(const char* folder, std::string_view name);

// Which file a path names (its device and inode), after following links
// or of the name itself; empty when there is no such entry. Two names of one
// file (hard links, a link and its target) have the same identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> IdentityOfPath(const char* path, bool followLinks = true);

// An exclusive hold on a folder, kept until the object goes away, so that
// two runs of the program never work in one folder at the same time.
class FolderLock {
 public:
  enum class Outcome { Held, HeldElsewhere, Unsupported };
  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the hold without waiting: Held, HeldElsewhere while another run
  // (another process, or another hold in this one) has it, or Unsupported
  // when the folder cannot be locked at all (it cannot be opened, or its
  // file system has no locks), in which case nothing is held.
  Outcome Take(const char* folder);
  void Release();

 private:
  int fd_ = -1;
};

// The path a name finally leads to: symbolic links of its last component
// followed (relative ones from the link's own folder) until a name that is
// no link, or that does not exist yet. Empty for a loop of links.
std::optional<std::string> FollowLinks(const char* path);
// True when this process may write the existing file `path`.
bool MayWriteFile(const char* path);
// Gives `to` the permission bits of `from`; false on failure.
bool CopyPermissions(const char* from, const char* to);

bool CreateFolder(const char* path);     // one level; true when it was made
bool DeleteFilePath(const char* path);   // true when the file is gone
// The same, on a thread of its own, running `whileWaiting` every kWaitStepMs
// while the file system frees a large file's blocks.
bool DeleteFilePath(const char* path, const WaitStep& whileWaiting);
bool RenamePath(const char* from, const char* to);  // replaces `to`
// Read-only attribute: the lack of write permission for the owner.
bool SetReadOnly(const char* path, bool readOnly);

// Creates `path` as a new empty file, never through an existing name or a
// symbolic link; false when anything is there already or it cannot be made.
bool CreateNewFile(const char* path);

// How a whole file's write ended; for a failure, what stood in its way.
enum class FileWriteOutcome {
  Written,
  NoFolder,           // the folder it goes in does not exist
  NotAFolder,         // what should be its folder is a file
  FolderNotWritable,  // no permission to make files there, or a read-only file system
  NoSpace,            // the file system (or the user's quota) is full
  Failed,             // any other failure
};

// Writes `bytes` bytes of `data` as the file `path`, never in place: into a
// new file beside it (made anew, so never through a link), which takes the
// name only once every byte is on the disk. A failed write (a full disk)
// leaves what `path` was as it was, and no new file behind. A regular file
// that is replaced passes its permissions (and its owner and group, where
// this process may give them) to the new one; a new name gets the
// permissions any new file gets. What `path` itself is (a link, a folder)
// is for the caller to check first: the rename replaces the name itself.
FileWriteOutcome WriteFileReplacing(const char* path, const void* data, size_t bytes);

// What stands in the way of writing files in `folder` now, as a write into
// it that failed would have met it: NoFolder or NotAFolder when it is no
// folder, FolderNotWritable when this process may not make files there (no
// permission, a read-only file system), NoSpace when its file system has
// less room left than the block writer has in flight. Written when nothing
// is seen in the way (the cause of a failure was another), Failed for no
// name.
FileWriteOutcome FolderWriteOutcome(const char* folder);
// A new folder of this process's own below `parent` (named prefix + six
// random characters), ending in the separator; empty when it cannot be made.
std::string CreateUniqueFolder(const std::string& parent, std::string_view prefix);
// A symbolic link at `link` to `target`; false when `link` exists or cannot be made.
bool CreateSymbolicLink(const char* target, const char* link);
// Removes an empty folder (or a symbolic link, which is no folder of its
// own); true when it is gone.
bool RemoveEmptyFolder(const char* path);

// The separator of path components, and the code page of path text.
inline constexpr char kPathSeparator = '/';
enum class CodePage { Utf8, ShiftJis };
inline constexpr CodePage kPathCodePage = CodePage::Utf8;

// Full path of the running executable (empty if it cannot be told).
std::string ExecutablePath();
// Folder of the running executable, ending in the separator.
std::string ProgramFolder();
// The user's home folder, ending in the separator ("/" when unknown).
std::string HomeFolder();
// True when files can be created in `folder`.
bool FolderIsWritable(const char* folder);
// An installed program's folder: <prefix>/bin/ beside <prefix>/share/kestrel/.
bool IsInstalledProgramFolder(const std::string& programFolder);
// Where the settings file and the work and clip files go: the program folder
// when it is writable and no installed one (<prefix>/bin/ beside
// <prefix>/share/kestrel/), else $XDG_CONFIG_HOME/kestrel/ (settings) and
// $XDG_CACHE_HOME/kestrel/ (work files), with ~/.config and ~/.cache as the
// fallbacks. The folders are created when needed. Each ends in the separator.
std::string SettingsFolder(const std::string& programFolder);
std::string WorkFolder(const std::string& programFolder);

}  // namespace kestrel::platform
