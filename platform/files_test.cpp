#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/other_process.h"
#include "testing/read_error_mount.h"
#include "testing/temp_folder.h"
#include "testing/tmpfs.h"

namespace kestrel::platform {
namespace {

using testing::OtherOpener;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr uint64_t kFiveGiB = 5ull << 30;

TEST(RawOpen, ModesOnExistingAndMissingFiles) {
  struct Case {
    const char* mode;
    bool opens;   // on an existing file
    bool writes;  // creates a missing file, truncates an existing one
  };
  const Case cases[] = {
      {"rb", true, false}, {"RB", true, false},   {"wb", true, true}, {"WB", true, true},
      {"r", false, false}, {"w", false, false},   {"rb+", false, false}, {"", false, false},
      {"Wb", true, true},  {"ab", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempFolder dir;
    const std::string existing = dir.File("EXISTING.VRO");
    const std::string missing = dir.File("MISSING.VRO");
    ASSERT_TRUE(WriteWholeFile(existing, "abc"));

    FileHandle h = RawOpen(existing.c_str(), c.mode);
    EXPECT_EQ(h != kInvalidHandle, c.opens);
    if (h != kInvalidHandle) RawClose(h);
    EXPECT_EQ(ReadWholeFile(existing), c.writes ? "" : "abc");

    h = RawOpen(missing.c_str(), c.mode);
    EXPECT_EQ(h != kInvalidHandle, c.writes);
    if (h != kInvalidHandle) RawClose(h);
    EXPECT_EQ(PathExists(missing.c_str()), c.writes);
  }
  EXPECT_EQ(RawOpen(nullptr, "rb"), kInvalidHandle);
  EXPECT_EQ(RawOpen("/tmp", nullptr), kInvalidHandle);
}

TEST(RawOpen, ReadsFilesOnlyNotFolders) {
  TempFolder dir;
  EXPECT_EQ(RawOpen(dir.path().c_str(), "rb"), kInvalidHandle);
  EXPECT_EQ(RawOpen(dir.path().c_str(), "wb"), kInvalidHandle);
}

TEST(RawReadWrite, ShortReadAtEndAndZeroAfterIt) {
  TempFolder dir;
  const std::string path = dir.File("DATA.BIN");
  FileHandle h = RawOpen(path.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  std::vector<unsigned char> block(3 * 2048);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(RawWrite(block.data(), 2048, 3, h), block.size());
  RawClose(h);

  h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  std::vector<unsigned char> back(4 * 2048, 0xEE);
  EXPECT_EQ(RawRead(back.data(), 2048, 4, h), block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin()));
  EXPECT_EQ(back[block.size()], 0xEE);  // nothing written past what was read
  EXPECT_EQ(RawRead(back.data(), 2048, 1, h), 0u);
  // size * count that does not fit is refused instead of wrapping.
  EXPECT_EQ(RawRead(back.data(), SIZE_MAX / 2, 4, h), 0u);
  RawClose(h);
  EXPECT_EQ(RawRead(back.data(), 1, 1, kInvalidHandle), 0u);
  EXPECT_EQ(RawWrite(back.data(), 1, 1, kInvalidHandle), 0u);
}

// The reader hands over the same bytes a plain read would, in pieces that
// cross its blocks, keeps the handle's position with them, starts anew after
// a seek, and ends a file that was cut short after it had read it ahead
// where the file ends now.
// Puts the file's bytes on the disk and lets the system's cache drop them,
// so that a read of the file goes to the disk.
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fdatasync(fd), 0);
  EXPECT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  ::close(fd);
}

// Cuts the file (whose bytes were `bytes`) to `cut` bytes behind the
// reader's back, then reads on from where the reader's handle stands: the
// reading ends at the new size, as a plain read would, with nothing after it.
void ExpectReadEndsWhereTheFileWasCut(ReadAheadReader& reader, FileHandle h, const std::string& path,
                                      const std::string& bytes, size_t cut) {
  const size_t at = static_cast<size_t>(RawPosition(h));
  ASSERT_LT(at, cut);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  std::string back(bytes.size(), '\0');
  bool failed = true;
  EXPECT_EQ(reader.Read(h, back.data(), bytes.size(), &failed), cut - at);
  EXPECT_FALSE(failed);
  EXPECT_EQ(back.compare(0, cut - at, bytes, at, cut - at), 0);
  EXPECT_EQ(RawPosition(h), static_cast<int64_t>(cut));
  EXPECT_EQ(reader.Read(h, back.data(), 2048, &failed), 0u);
}

TEST(ReadAheadReader, ReadsAsAPlainReadDoes) {
  TempFolder dir;
  const std::string path = dir.File("VR_MOVIE.VRO");
  const size_t fileBytes = ReadAheadReader::kBlockBytes * 2 + 12345;
  std::string bytes(fileBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 8);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  DropFromCache(path);  // the blocks come from the disk, not what the cache holds
  FileHandle h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  ReadAheadReader reader;
  std::string back(fileBytes + 100, '\0');
  size_t at = 0;
  bool failed = true;
  for (const size_t piece : {size_t{1000}, ReadAheadReader::kBlockBytes, size_t{7 * 2048}}) {
    ASSERT_EQ(reader.Read(h, back.data() + at, piece, &failed), piece);
    EXPECT_FALSE(failed);
    at += piece;
    EXPECT_EQ(RawPosition(h), static_cast<int64_t>(at));
  }
  EXPECT_EQ(back.compare(0, at, bytes, 0, at), 0);
  // A seek back: the reader follows the handle.
  ASSERT_EQ(RawSeekTo(h, 4096), 0);
  ASSERT_EQ(reader.Read(h, back.data(), 4096, &failed), 4096u);
  EXPECT_EQ(back.compare(0, 4096, bytes, 4096, 4096), 0);
  // From a place no direct read can start at, the blocks come through the cache.
  ASSERT_EQ(RawSeekTo(h, 1000), 0);
  ASSERT_EQ(reader.Read(h, back.data(), 3 * 2048, &failed), 3u * 2048);
  EXPECT_FALSE(reader.ReadsDirect());
  EXPECT_EQ(back.compare(0, 3 * 2048, bytes, 1000, 3 * 2048), 0);
  ASSERT_EQ(RawSeekTo(h, 6144), 0);
  ASSERT_EQ(reader.Read(h, back.data(), 2048, &failed), 2048u);
  EXPECT_EQ(back.compare(0, 2048, bytes, 6144, 2048), 0);
  // Cut short behind the reader's back: the rest ends at the new size.
  ExpectReadEndsWhereTheFileWasCut(reader, h, path, bytes, ReadAheadReader::kBlockBytes + 5000);
  reader.Stop();
  RawClose(h);
}

// The bytes this process has had read from storage so far (its I/O count);
// nothing when the system keeps no such count.
std::optional<uint64_t> BytesReadFromStorage() {
  const std::string io = ReadWholeFile("/proc/self/io");
  const size_t at = io.find("\nread_bytes: ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(io.c_str() + at + 13, nullptr, 10);
}

// What the system's cache holds of the file from where the reading begins
// is copied from the cache; only the rest is read from the disk. The bytes
// are the file's either way: when the cache has let them go meanwhile, and
// when the file was cut short within what the cache held (the read ends
// where the file ends now).
TEST(ReadAheadReader, TakesFromTheCacheWhatItHoldsAtTheStart) {
  TempFolder dir;
  const std::string path = dir.File("VR_MOVIE.VRO");
  const size_t fileBytes = ReadAheadReader::kBlockBytes * 3;
  const size_t cachedBytes = ReadAheadReader::kBlockBytes + ReadAheadReader::kBlockBytes / 2;
  std::string bytes(fileBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 151) >> 9);
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  // Nothing of the file in the cache, then its start alone (no read-ahead).
  const auto cacheTheStartAlone = [&] {
    DropFromCache(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM), 0);
    std::string start(cachedBytes, '\0');
    ASSERT_EQ(::pread(fd, start.data(), cachedBytes, 0), static_cast<ssize_t>(cachedBytes));
    ::close(fd);
  };
  cacheTheStartAlone();

  const std::optional<uint64_t> before = BytesReadFromStorage();
  FileHandle h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  ReadAheadReader reader;
  std::string back(fileBytes, '\0');
  bool failed = true;
  EXPECT_EQ(reader.Read(h, back.data(), fileBytes, &failed), fileBytes);
  EXPECT_FALSE(failed);
  const bool direct = reader.ReadsDirect();
  reader.Stop();
  RawClose(h);
  EXPECT_TRUE(back == bytes);
  // Without direct reads every block comes through the cache anyway; a
  // file system without storage (tmpfs) counts nothing, and a system
  // without the count tells nothing.
  const uint64_t fromStorage = before ? BytesReadFromStorage().value_or(*before) - *before : 0;
  if (direct && fromStorage != 0) {
    EXPECT_GE(fromStorage, fileBytes - cachedBytes);
    EXPECT_LT(fromStorage, fileBytes - cachedBytes + ReadAheadReader::kBlockBytes / 4);
  }

  // The cache lets it go behind the reader's back: read from the disk.
  cacheTheStartAlone();
  h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_EQ(reader.Read(h, back.data(), 4096, &failed), 4096u);
  DropFromCache(path);
  EXPECT_EQ(reader.Read(h, back.data() + 4096, fileBytes - 4096, &failed), fileBytes - 4096);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(back == bytes);
  reader.Stop();
  RawClose(h);

  // Cut short behind the reader's back, inside what the cache held.
  cacheTheStartAlone();
  h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_EQ(reader.Read(h, back.data(), 4096, &failed), 4096u);
  ExpectReadEndsWhereTheFileWasCut(reader, h, path, bytes, cachedBytes / 2 + 1000);
  reader.Stop();
  RawClose(h);
}

// A handle told to read only what is asked gets a small read from the disk
// alone, where the system's read-ahead would take more with it.
TEST(RawReadOnlyWhatIsAsked, ReadsNoMoreThanAsked) {
  TempFolder dir;
  const std::string path = dir.File("VR_MOVIE.VRO");
  const std::string bytes(size_t{8} << 20, '\x5a');
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  constexpr size_t kPiece = size_t{128} << 10;
  std::string piece(kPiece, '\0');
  for (const bool onlyAsked : {false, true}) {
    SCOPED_TRACE(onlyAsked ? "only what is asked" : "with the read-ahead");
    DropFromCache(path);
    const FileHandle h = RawOpen(path.c_str(), "rb");
    ASSERT_NE(h, kInvalidHandle);
    if (onlyAsked) RawReadOnlyWhatIsAsked(h);
    const std::optional<uint64_t> before = BytesReadFromStorage();
    EXPECT_EQ(RawRead(piece.data(), 1, kPiece, h), kPiece);
    EXPECT_EQ(RawRead(piece.data(), 1, kPiece, h), kPiece);
    const std::optional<uint64_t> after = BytesReadFromStorage();
    RawClose(h);
    EXPECT_EQ(piece, bytes.substr(kPiece, kPiece));
    if (!before || !after || *after == *before) {
      std::cout << "[  SKIPPED ] no count of bytes read from storage here\n";
      continue;
    }
    if (onlyAsked) {
      EXPECT_EQ(*after - *before, 2 * kPiece);
    } else {
      EXPECT_GT(*after - *before, 2 * kPiece);
    }
  }
}

// A file of `bytes` bytes on a drive that gives `bytesPerSecond` (the
// read-error file system, pacing its reads), open for reading as `h`.
struct SlowDriveFile {
  SlowDriveFile(size_t bytes, double bytesPerSecond) {
    if (!CreateFolder(dir.File("in").c_str()) ||
        !WriteWholeFile(dir.File("in/VR_MOVIE.VRO"), std::string(bytes, 'v'))) {
      return;
    }
    mount = std::make_unique<testing::ReadErrorMount>(dir.File("in"), "", 0, dir.File("mnt"), bytesPerSecond);
    if (mount->mounted()) h = RawOpen(dir.File("mnt/VR_MOVIE.VRO").c_str(), "rb");
  }
  ~SlowDriveFile() {
    if (h != kInvalidHandle) RawClose(h);
  }
  bool mounted() const { return mount && mount->mounted(); }

  TempFolder dir;
  std::unique_ptr<testing::ReadErrorMount> mount;
  FileHandle h = kInvalidHandle;
};

// A read from a drive slower than the caller runs the caller's step while it
// waits; a step that says no ends the read with what had come by then.
TEST(ReadAheadReader, WaitsForASlowDriveInSteps) {
  const size_t fileBytes = ReadAheadReader::kBlockBytes * 3;
  SlowDriveFile file(fileBytes, 8e6);
  if (!file.mounted()) GTEST_SKIP() << "no FUSE mount here (read-error-fs and /dev/fuse are needed)";
  const FileHandle h = file.h;
  ASSERT_NE(h, kInvalidHandle);
  ReadAheadReader reader;
  std::vector<char> back(fileBytes);
  bool failed = true;
  int steps = 0;
  // Half a second at 8 MB/s: the first block (4 MiB) takes about 0.5 s.
  const size_t got = reader.Read(h, back.data(), fileBytes, &failed, [&] { return ++steps < 400 / kWaitStepMs; });
  EXPECT_FALSE(failed);
  EXPECT_GE(steps, 400 / kWaitStepMs);
  EXPECT_LT(got, fileBytes);
  EXPECT_EQ(got % ReadAheadReader::kBlockBytes, 0u) << "whole blocks, as they came";
  EXPECT_EQ(RawPosition(h), static_cast<int64_t>(got));
  reader.Stop();
}

// A stop while a slow drive holds the threads in their reads runs the
// caller's step until they have ended.
TEST(ReadAheadReader, StopWaitsForASlowDriveInSteps) {
  const size_t fileBytes = ReadAheadReader::kBlockBytes * 2;
  SlowDriveFile file(fileBytes, 2e6);
  if (!file.mounted()) GTEST_SKIP() << "no FUSE mount here (read-error-fs and /dev/fuse are needed)";
  const FileHandle h = file.h;
  ASSERT_NE(h, kInvalidHandle);
  ReadAheadReader reader;
  std::vector<char> back(fileBytes);
  bool failed = true;
  // The caller gives up at once: the threads are in their first pieces,
  // which take a quarter of a second at 2 MB/s.
  EXPECT_EQ(reader.Read(h, back.data(), fileBytes, &failed, [] { return false; }), 0u);
  int steps = 0;
  reader.Stop([&] { return ++steps > 0; });
  EXPECT_GT(steps, 0);
}

// The block writer writes as RawWrite does, whether its bytes, their length
// and the file position suit direct I/O or not, and leaves the position
// behind them; a piece of a block it kept back goes out with the next write
// or with Finish. On a full file system it gives 0.
TEST(BlockWriter, WritesAsRawWriteDoes) {
  TempFolder dir;
  constexpr size_t kFourMiB = size_t{4} << 20;
  IoMemory memory(size_t{6} << 20);
  for (size_t i = 0; i < (size_t{6} << 20); ++i) memory.data()[i] = static_cast<unsigned char>(i * 7 >> 9);
  struct Piece {
    const char* what;
    size_t from;  // in `memory`
    size_t bytes;
  };
  const Piece pieces[] = {
      {"aligned, 4 MiB and a sector (kept back where direct)", 0, kFourMiB + 2048},
      {"a sector, which completes the block kept back", 2048, 2048},
      {"4 MiB and a sector again", 4096, kFourMiB + 2048},
      {"bytes not aligned in memory", 1, 4096},
      {"an odd length, leaving the position unaligned", 8192, 1000},
      {"aligned bytes at an unaligned position", 4096, 8192},
  };
  const std::string path = dir.File("VTS_01_1.VOB");
  FileHandle h = RawOpen(path.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  BlockWriter writer;
  std::string expected;
  int waits = 0;
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(writer.Write(h, memory.data() + p.from, p.bytes, [&] { return ++waits > 0; }), p.bytes);
    if (p.from % 512 != 0 || expected.size() % 512 != 0) {
      EXPECT_FALSE(writer.WroteDirect());
    }
    expected.append(reinterpret_cast<const char*>(memory.data()) + p.from, p.bytes);
    EXPECT_EQ(RawPosition(h), static_cast<int64_t>(expected.size()));
  }
  EXPECT_TRUE(writer.Finish(h));
  RawClose(h);
  EXPECT_EQ(ReadWholeFile(path), expected);

  // A file that ends with a piece kept back is whole only after Finish.
  const std::string kept = dir.File("VTS_01_2.VOB");
  h = RawOpen(kept.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_EQ(writer.Write(h, memory.data(), kFourMiB + 2048), kFourMiB + 2048);
  if (writer.WroteDirect()) {
    EXPECT_EQ(std::filesystem::file_size(kept), kFourMiB);
  }
  EXPECT_TRUE(writer.Finish(h));
  RawClose(h);
  EXPECT_EQ(ReadWholeFile(kept), std::string(reinterpret_cast<const char*>(memory.data()), kFourMiB + 2048));

  testing::Tmpfs disk(dir.File("small"), "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  FileHandle full = RawOpen(dir.File("small/VTS_01_1.VOB").c_str(), "wb");
  ASSERT_NE(full, kInvalidHandle);
  EXPECT_EQ(writer.Write(full, memory.data(), size_t{2} << 20), 0u);
  RawClose(full);
}

// Writes handed over return at once; the bytes of each are written as they
// were when it was handed over, even where the caller reuses them as soon
// as the writer says it is done with them, and the file ends up the size of
// what was handed over (the size set ahead of the writes taken back), with
// Finish or when the writer goes away. On a full file system the failure
// shows at Finish, once: the next file is written as before.
TEST(BlockWriter, QueuedWritesAreWrittenAsHandedOver) {
  TempFolder dir;
  constexpr size_t kMiB = size_t{1} << 20;
  IoMemory memory(24 * kMiB);
  for (size_t i = 0; i < 24 * kMiB; ++i) memory.data()[i] = static_cast<unsigned char>((i * 13) >> 10);
  struct Piece {
    const char* what;
    size_t from;  // in `memory`
    size_t bytes;
  };
  const Piece pieces[] = {
      {"several pieces of the writer's, and a sector kept back", 0, 9 * kMiB + 2048},
      {"a sector that completes the block kept back, then more", 9 * kMiB + 2048, 3 * kMiB + 2048},
      {"bytes not aligned in memory", 12 * kMiB + 4097, 2 * kMiB},
      {"aligned bytes at an unaligned position", 16 * kMiB, 5 * kMiB + 2048},
  };
  const std::string path = dir.File("VTS_01_1.VOB");
  FileHandle h = RawOpen(path.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  std::string expected;
  {
    BlockWriter writer;
    for (const Piece& p : pieces) {
      SCOPED_TRACE(p.what);
      EXPECT_TRUE(writer.Queue(h, memory.data() + p.from, p.bytes));
      expected.append(reinterpret_cast<const char*>(memory.data()) + p.from, p.bytes);
      EXPECT_EQ(RawPosition(h), static_cast<int64_t>(expected.size()));
    }
    // Each piece is overwritten the moment the writer is done with it.
    for (const Piece& p : pieces) {
      writer.WaitUntilFree(memory.data() + p.from, p.bytes);
      std::memset(memory.data() + p.from, 0xEE, p.bytes);
    }
    EXPECT_TRUE(writer.Finish(h));
    EXPECT_EQ(std::filesystem::file_size(path), expected.size());
    EXPECT_EQ(ReadWholeFile(path), expected);

    // Without Finish: once written, the file is the size of what was handed
    // over when the writer goes away (its handle still open).
    ASSERT_EQ(RawSeekTo(h, 0), 0);
    ASSERT_EQ(::ftruncate(h, 0), 0);
    EXPECT_TRUE(writer.Queue(h, memory.data(), 4 * kMiB + 4096));
    EXPECT_TRUE(writer.Drain(h));
  }
  EXPECT_EQ(std::filesystem::file_size(path), 4 * kMiB + 4096);
  RawClose(h);

  testing::Tmpfs disk(dir.File("small"), "size=1m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  BlockWriter writer;
  FileHandle full = RawOpen(dir.File("small/VTS_01_1.VOB").c_str(), "wb");
  ASSERT_NE(full, kInvalidHandle);
  writer.Queue(full, memory.data(), 2 * kMiB);
  EXPECT_FALSE(writer.Finish(full));
  RawClose(full);
  const std::string next = dir.File("VTS_01_2.VOB");
  h = RawOpen(next.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(writer.Queue(h, memory.data(), 4096));
  EXPECT_TRUE(writer.Finish(h));
  RawClose(h);
  EXPECT_EQ(ReadWholeFile(next).size(), 4096u);
}

// Pages of the file now in the system's cache, one flag per page.
std::vector<bool> PagesInCache(const std::string& path) {
  std::vector<bool> cached;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
    if (fd >= 0) ::close(fd);
    return cached;
  }
  const size_t bytes = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return cached;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  if (::mincore(map, bytes, flags.data()) == 0) {
    for (const unsigned char f : flags) cached.push_back((f & 1) != 0);
  }
  ::munmap(map, bytes);
  return cached;
}

TEST(ReadAheadRequests, BringsThePagesAskedForWithoutTheCallersLock) {
  TempFolder dir;
  const std::string path = dir.File("VTS_01_1.VOB");
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr size_t kPages = 4096;
  // The handle that wrote the file, as the builder's is when the file is complete.
  const FileHandle writing = RawOpen(path.c_str(), "wb");
  ASSERT_NE(writing, kInvalidHandle);
  const std::vector<unsigned char> bytes(kPages * page, 0x5A);
  ASSERT_EQ(RawWrite(bytes.data(), 1, bytes.size(), writing), bytes.size());
  ASSERT_TRUE(RawSync(writing));
  // Out of the cache, as a file written past it is.
  ASSERT_EQ(::posix_fadvise(writing, 0, 0, POSIX_FADV_DONTNEED), 0);
  const std::vector<bool> before = PagesInCache(path);
  ASSERT_EQ(before.size(), kPages);
  if (std::count(before.begin(), before.end(), true) > 0) {
    RawClose(writing);
    GTEST_SKIP() << "this file system keeps the file's pages in memory";
  }

  std::vector<uint64_t> offsets;  // every 16th page
  for (size_t p = 0; p < kPages; p += 16) offsets.push_back(uint64_t{p} * page);
  ReadAheadRequests requests;
  requests.Start(writing, offsets, 2048);
  // The caller closes its handle at once, and the pointer pass opens the
  // file for update, which a lock shared with the requests would refuse.
  RawClose(writing);
  const FileHandle update = RawOpenForUpdate(path.c_str());
  EXPECT_NE(update, kInvalidHandle);
  RawClose(update);

  // The requests are made: the pages asked for come into the cache (the
  // disk takes them on its own, so they are waited for here).
  std::vector<bool> after;
  for (int attempt = 0; attempt < 200; ++attempt) {
    after = PagesInCache(path);
    size_t found = 0;
    for (size_t p = 0; p < kPages; p += 16) found += after[p] ? 1 : 0;
    if (found == offsets.size()) break;
    ::usleep(10000);
  }
  for (size_t p = 0; p < kPages; p += 16) EXPECT_TRUE(after[p]) << "page " << p;
  requests.Stop();

  // Nothing to ask, or no file: nothing happens.
  requests.Start(kInvalidHandle, offsets, 2048);
  const FileHandle reading = RawOpen(path.c_str(), "rb");
  requests.Start(reading, {}, 2048);
  RawClose(reading);
  requests.Stop();
}

TEST(RawWrite, FullFileSystemGivesZero) {
  TempFolder folder;
  testing::Tmpfs disk(folder.path(), "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const std::string path = folder.File("VTS_01_1.VOB");
  FileHandle h = RawOpen(path.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  std::vector<unsigned char> block(64 * 1024, 0x5A);
  EXPECT_EQ(RawWrite(block.data(), 1, block.size(), h), block.size());
  std::vector<unsigned char> large(1024 * 1024, 0xA5);
  // Part of it fits; a partial write is still a failure.
  EXPECT_EQ(RawWrite(large.data(), 2048, large.size() / 2048, h), 0u);
  RawClose(h);
}

TEST(RawSeek, OriginsAndSixtyFourBitOffsets) {
  TempFolder dir;
  const std::string path = dir.File("SPARSE.VRO");
  FileHandle h = RawOpen(path.c_str(), "wb");
  ASSERT_NE(h, kInvalidHandle);
  // 5 GiB = high 1, low 1 GiB.
  ASSERT_EQ(RawSeek(h, 1 << 30, 1, 0), 0);
  ASSERT_EQ(RawWrite("MARK", 1, 4, h), 4u);
  RawClose(h);

  const auto entry = LookUpPath(path.c_str());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size, kFiveGiB + 4);
  // An independent reader finds the mark where it was meant to go.
  const int fd = ::open(path.c_str(), O_RDONLY);
  char mark[4] = {};
  EXPECT_EQ(::pread(fd, mark, 4, static_cast<off_t>(kFiveGiB)), 4);
  ::close(fd);
  EXPECT_EQ(std::string(mark, 4), "MARK");

  h = RawOpen(path.c_str(), "rb");
  ASSERT_NE(h, kInvalidHandle);
  char got[4] = {};
  struct Case {
    const char* purpose;
    uint64_t from;  // position before the seek
    int32_t low, high;
    int origin;
    int result;
    const char* readsAfter;  // the bytes found after the seek
  };
  const Case cases[] = {
      {"from the start", 0, static_cast<int32_t>(1u << 30), 1, 0, 0, "MARK"},
      {"back from the current position", kFiveGiB + 4, -4, -1, 1, 0, "MARK"},
      {"forward from the current position", 0, static_cast<int32_t>(1u << 30), 1, 1, 0, "MARK"},
      {"from the end", 0, -2, -1, 2, 0, "RK"},
      {"before the start", kFiveGiB, -1, -1, 0, -1, "MARK"},
      {"origin 3", kFiveGiB, 0, 0, 3, -1, "MARK"},
      {"origin -1", kFiveGiB, 0, 0, -1, -1, "MARK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    ASSERT_EQ(RawSeekTo(h, c.from), 0);
    EXPECT_EQ(RawSeek(h, c.low, c.high, c.origin), c.result);
    // A refused seek leaves the position where it was.
    const std::string expected = c.readsAfter;
    EXPECT_EQ(RawRead(got, 1, 4, h), expected.size());
    EXPECT_EQ(std::string(got, expected.size()), expected);
  }
  ASSERT_EQ(RawSeekTo(h, kFiveGiB + 1), 0);
  EXPECT_EQ(RawRead(got, 1, 3, h), 3u);
  EXPECT_EQ(std::string(got, 3), "ARK");
  EXPECT_EQ(RawSeekTo(h, UINT64_MAX), -1);
  RawClose(h);
  EXPECT_EQ(RawSeek(kInvalidHandle, 0, 0, 0), -1);
}

TEST(RawOpen, SharesNothing) {
  TempFolder dir;
  const std::string path = dir.File("TMP1.MPG");
  ASSERT_TRUE(WriteWholeFile(path, "clip"));

  {
    SCOPED_TRACE("another process reads the file (a player showing the clip)");
    OtherOpener player(path, O_RDONLY);
    ASSERT_TRUE(player.opened);
    EXPECT_EQ(RawOpen(path.c_str(), "wb"), kInvalidHandle);
    EXPECT_EQ(ReadWholeFile(path), "clip");  // not truncated by the failed open
  }
  {
    SCOPED_TRACE("another process writes the file");
    OtherOpener writer(path, O_WRONLY);
    ASSERT_TRUE(writer.opened);
    EXPECT_EQ(RawOpen(path.c_str(), "wb"), kInvalidHandle);
    EXPECT_EQ(ReadWholeFile(path), "clip");
  }
  {
    SCOPED_TRACE("the program itself writes the file");
    const FileHandle first = RawOpen(path.c_str(), "wb");
    ASSERT_NE(first, kInvalidHandle);
    ASSERT_EQ(RawWrite("new", 1, 3, first), 3u);
    EXPECT_EQ(RawOpen(path.c_str(), "wb"), kInvalidHandle);
    EXPECT_EQ(RawOpen(path.c_str(), "rb"), kInvalidHandle);
    RawClose(first);
    EXPECT_EQ(ReadWholeFile(path), "new");
  }
  {
    SCOPED_TRACE("the program reads the file twice");
    const FileHandle a = RawOpen(path.c_str(), "rb");
    const FileHandle b = RawOpen(path.c_str(), "rb");
    EXPECT_NE(a, kInvalidHandle);
    EXPECT_NE(b, kInvalidHandle);
    EXPECT_EQ(RawOpen(path.c_str(), "wb"), kInvalidHandle);
    RawClose(a);
    RawClose(b);
  }
  // Once everybody has let go, the file can be written again.
  const FileHandle h = RawOpen(path.c_str(), "wb");
  EXPECT_NE(h, kInvalidHandle);
  RawClose(h);
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(RawOpenForUpdate, RewritesInPlaceAndKeepsOtherRunsOut) {
  TempFolder dir;
  const std::string path = dir.File("VTS_01_1.VOB");
  ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
  {
    const FileHandle h = RawOpenForUpdate(path.c_str());
    ASSERT_NE(h, kInvalidHandle);
    char two[2] = {};
    ASSERT_EQ(RawSeekTo(h, 4), 0);
    EXPECT_EQ(RawRead(two, 1, 2, h), 2u);
    EXPECT_EQ(std::string(two, 2), "45");
    ASSERT_EQ(RawSeekTo(h, 4), 0);
    EXPECT_EQ(RawWrite("ab", 1, 2, h), 2u);
    // While it is open, another run can neither write nor read it.
    EXPECT_EQ(RawOpenForUpdate(path.c_str()), kInvalidHandle);
    EXPECT_EQ(RawOpen(path.c_str(), "rb"), kInvalidHandle);
    RawClose(h);
  }
  EXPECT_EQ(ReadWholeFile(path), "0123ab6789");  // same length, nothing truncated
  {
    SCOPED_TRACE("another run reads the file");
    const FileHandle reader = RawOpen(path.c_str(), "rb");
    ASSERT_NE(reader, kInvalidHandle);
    EXPECT_EQ(RawOpenForUpdate(path.c_str()), kInvalidHandle);
    RawClose(reader);
  }
  {
    SCOPED_TRACE("another process only reads the file: packs are rewritten all the same");
    OtherOpener player(path, O_RDONLY);
    ASSERT_TRUE(player.opened);
    const FileHandle h = RawOpenForUpdate(path.c_str());
    EXPECT_NE(h, kInvalidHandle);
    RawClose(h);
  }
  EXPECT_EQ(RawOpenForUpdate(dir.File("MISSING.VOB").c_str()), kInvalidHandle);
  EXPECT_FALSE(PathExists(dir.File("MISSING.VOB").c_str()));
  EXPECT_EQ(RawOpenForUpdate(dir.path().c_str()), kInvalidHandle);
  EXPECT_EQ(RawOpenForUpdate(""), kInvalidHandle);
  EXPECT_EQ(RawOpenForUpdate(nullptr), kInvalidHandle);
}

TEST(ListFolder, PatternsWithoutRegardToCase) {
  TempFolder dir;
  for (const char* name : {"A.I01", "b.i02", "C.I1", "D.I010", "noext", ".hidden", "Movie.VRO",
                           "movie.vro.bak", "KESTREL", "x.exe"}) {
    ASSERT_TRUE(WriteWholeFile(dir.File(name), std::string(name)));
  }
  ASSERT_TRUE(CreateFolder(dir.File("SUB").c_str()));
  ASSERT_TRUE(CreateFolder(dir.File("sub.i03").c_str()));

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.I0?", {"A.I01", "b.i02", "sub.i03"}},
      {"*.*", {".hidden", "A.I01", "C.I1", "D.I010", "KESTREL", "Movie.VRO", "SUB", "b.i02",
               "movie.vro.bak", "noext", "sub.i03", "x.exe"}},
      {"*.vro", {"Movie.VRO"}},
      {"*.VRO*", {"Movie.VRO", "movie.vro.bak"}},
      {"*.EXE", {"x.exe"}},
      {"?.I0?", {"A.I01", "b.i02"}},
      {"kestrel", {"KESTREL"}},
      {"*.TMP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : ListFolder(dir.path().c_str(), c.pattern)) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
  }

  const auto all = ListFolder(dir.path().c_str(), "*.*");
  for (const DirectoryEntry& e : all) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.IsFolder(), e.name == "SUB" || e.name == "sub.i03");
    EXPECT_EQ((e.attributes & kAttributeHidden) != 0, e.name == ".hidden");
    EXPECT_EQ(e.size, e.IsFolder() ? 0u : e.name.size());
  }
  EXPECT_TRUE(ListFolder(dir.File("NOWHERE").c_str(), "*.*").empty());
}

TEST(NameMatchesPattern, QuestionMarkIsOneCharacter) {
  EXPECT_TRUE(NameMatchesPattern("録画.I01", "??.I01"));  // two UTF-8 characters
  EXPECT_FALSE(NameMatchesPattern("録画.I01", "?.I01"));
  EXPECT_FALSE(NameMatchesPattern("A.I0", "*.I0?"));
  EXPECT_TRUE(NameMatchesPattern("a*b", "*"));
  EXPECT_TRUE(NameMatchesPattern("", "*"));
  EXPECT_FALSE(NameMatchesPattern("abcabd", "*abc"));
  EXPECT_TRUE(NameMatchesPattern("abcabc", "*abc"));
}

TEST(LookUpPath, EntriesAndReadOnlyRoundTrip) {
  TempFolder dir;
  const std::string path = dir.File("old.vob");
  ASSERT_TRUE(WriteWholeFile(path, "12345"));
  auto entry = LookUpPath(path.c_str());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "old.vob");
  EXPECT_EQ(entry->size, 5u);
  EXPECT_EQ(entry->attributes, 0u);

  ASSERT_TRUE(SetReadOnly(path.c_str(), true));
  entry = LookUpPath(path.c_str());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->attributes, kAttributeReadOnly);
  // Read-only holds for every user, root included.
  EXPECT_EQ(RawOpen(path.c_str(), "wb"), kInvalidHandle);
  EXPECT_EQ(ReadWholeFile(path), "12345");
  const FileHandle reader = RawOpen(path.c_str(), "rb");
  EXPECT_NE(reader, kInvalidHandle);
  RawClose(reader);

  ASSERT_TRUE(SetReadOnly(path.c_str(), false));
  entry = LookUpPath(path.c_str());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->attributes, 0u);
  const FileHandle writer = RawOpen(path.c_str(), "wb");
  EXPECT_NE(writer, kInvalidHandle);
  RawClose(writer);

  const auto folder = LookUpPath(dir.path().c_str());  // with its trailing '/'
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_EQ(folder->size, 0u);
  EXPECT_FALSE(LookUpPath(dir.File("none").c_str()));
  EXPECT_FALSE(SetReadOnly(dir.File("none").c_str(), true));
}

TEST(Folders, FindCreateRenameDelete) {
  TempFolder dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("vr_mangr.ifo"), "DVD_RTR_VMG"));
  EXPECT_EQ(FindEntryIgnoringCase(dir.path().c_str(), "VR_MANGR.IFO"), dir.File("vr_mangr.ifo"));
  std::string noSlash = dir.path();
  noSlash.pop_back();
  EXPECT_EQ(FindEntryIgnoringCase(noSlash.c_str(), "Vr_Mangr.Ifo"), dir.File("vr_mangr.ifo"));
  EXPECT_FALSE(FindEntryIgnoringCase(dir.path().c_str(), "VR_MANGR.BUP"));

  EXPECT_TRUE(CreateFolder(dir.File("VIDEO_TS").c_str()));
  EXPECT_FALSE(CreateFolder(dir.File("VIDEO_TS").c_str()));
  EXPECT_FALSE(CreateFolder(dir.File("A/B").c_str()));

  ASSERT_TRUE(WriteWholeFile(dir.File("to"), "old"));
  EXPECT_TRUE(RenamePath(dir.File("vr_mangr.ifo").c_str(), dir.File("to").c_str()));
  EXPECT_EQ(ReadWholeFile(dir.File("to")), "DVD_RTR_VMG");
  EXPECT_TRUE(DeleteFilePath(dir.File("to").c_str()));
  EXPECT_FALSE(PathExists(dir.File("to").c_str()));
  EXPECT_TRUE(DeleteFilePath(dir.File("to").c_str()));  // gone already

  // On a thread of its own, with a step while it waits: the same answers.
  const WaitStep step = [] { return true; };
  ASSERT_TRUE(WriteWholeFile(dir.File("VTS_01_1.VOB"), std::string(size_t{8} << 20, 'v')));
  EXPECT_TRUE(DeleteFilePath(dir.File("VTS_01_1.VOB").c_str(), step));
  EXPECT_FALSE(PathExists(dir.File("VTS_01_1.VOB").c_str()));
  EXPECT_TRUE(DeleteFilePath(dir.File("VTS_01_1.VOB").c_str(), step));
  EXPECT_FALSE(DeleteFilePath(dir.File("VIDEO_TS").c_str(), step)) << "a folder is no file";
}

// Names in `folder` other than `expected`: a failed or finished write
// leaves none of its own behind.
std::vector<std::string> OtherNames(const std::string& folder, std::vector<std::string> expected) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(WriteFileReplacing, ReplacesOnlyWithACompleteFileAndSaysWhatStoodInTheWay) {
  TempFolder dir;
  const std::string picture(300 * 1024, 'N');
  ASSERT_TRUE(WriteWholeFile(dir.File("a file"), "x"));
  struct Case {
    const char* purpose;
    std::string path;
    FileWriteOutcome outcome;
  } cases[] = {
      {"a missing folder", dir.File("missing/p.bmp"), FileWriteOutcome::NoFolder},
      {"a file where the folder should be", dir.File("a file/p.bmp"), FileWriteOutcome::NotAFolder},
      {"a new file", dir.File("new.bmp"), FileWriteOutcome::Written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    EXPECT_EQ(WriteFileReplacing(c.path.c_str(), picture.data(), picture.size()), c.outcome);
  }
  EXPECT_EQ(ReadWholeFile(dir.File("new.bmp")), picture);
  // A new name gets the permissions any new file gets here.
  ASSERT_TRUE(CreateNewFile(dir.File("made plainly").c_str()));
  EXPECT_EQ(ModeOf(dir.File("new.bmp")), ModeOf(dir.File("made plainly")));

  // A replacement is a new file that keeps the old one's permissions; a
  // link elsewhere to the old file keeps the old contents.
  ASSERT_TRUE(WriteWholeFile(dir.File("old.bmp"), "old"));
  ASSERT_EQ(::chmod(dir.File("old.bmp").c_str(), 0640), 0);
  std::filesystem::create_hard_link(dir.File("old.bmp"), dir.File("other name"));
  EXPECT_EQ(WriteFileReplacing(dir.File("old.bmp").c_str(), picture.data(), picture.size()),
            FileWriteOutcome::Written);
  EXPECT_EQ(ReadWholeFile(dir.File("old.bmp")), picture);
  EXPECT_EQ(ModeOf(dir.File("old.bmp")), 0640u);
  EXPECT_EQ(ReadWholeFile(dir.File("other name")), "old");
  EXPECT_EQ(OtherNames(dir.path(), {"a file", "new.bmp", "made plainly", "old.bmp", "other name"}),
            std::vector<std::string>{});

  // A read-only file system, and a full one: the old file stays whole.
  testing::Tmpfs readOnly(dir.File("read-only"), "ro,size=64k");
  if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << readOnly.error();
  EXPECT_EQ(WriteFileReplacing(dir.File("read-only/p.bmp").c_str(), picture.data(), picture.size()),
            FileWriteOutcome::FolderNotWritable);
  testing::Tmpfs disk(dir.File("full"), "size=512k");
  ASSERT_TRUE(disk.mounted()) << disk.error();
  const std::string old = dir.File("full/old.bmp");
  ASSERT_TRUE(WriteWholeFile(old, picture));
  ASSERT_TRUE(WriteWholeFile(dir.File("full/fill"), std::string(150 * 1024, 'F')));
  EXPECT_EQ(WriteFileReplacing(old.c_str(), "new", 3), FileWriteOutcome::Written);
  EXPECT_EQ(ReadWholeFile(old), "new");
  ASSERT_TRUE(WriteWholeFile(old, std::string(200 * 1024, 'O')));
  EXPECT_EQ(WriteFileReplacing(old.c_str(), picture.data(), picture.size()), FileWriteOutcome::NoSpace);
  EXPECT_EQ(ReadWholeFile(old), std::string(200 * 1024, 'O'));
  EXPECT_EQ(OtherNames(dir.File("full"), {"old.bmp", "fill"}), std::vector<std::string>{});
}

// What stands in the way of new files in a folder, each for real: a
// read-only mount, a full file system, and one with room.
TEST(FolderWriteOutcome, SaysWhatStandsInTheWay) {
  TempFolder dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("a file"), "x"));
  testing::Tmpfs readOnly(dir.File("read-only"), "ro,size=64k");
  if (!readOnly.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << readOnly.error();
  testing::Tmpfs full(dir.File("full"), "size=256k");
  ASSERT_TRUE(full.mounted()) << full.error();
  ASSERT_TRUE(WriteWholeFile(dir.File("full/fill"), std::string(200 * 1024, 'F')));
  // Room for what the writer has in flight, and more.
  testing::Tmpfs roomy(dir.File("roomy"), "size=64m");
  ASSERT_TRUE(roomy.mounted()) << roomy.error();
  const struct {
    std::string folder;
    FileWriteOutcome outcome;
  } cases[] = {
      {dir.File("missing"), FileWriteOutcome::NoFolder},
      {dir.File("a file"), FileWriteOutcome::NotAFolder},
      {dir.File("read-only"), FileWriteOutcome::FolderNotWritable},
      {dir.File("full"), FileWriteOutcome::NoSpace},
      {dir.File("roomy"), FileWriteOutcome::Written},
      {"", FileWriteOutcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(FolderWriteOutcome(c.folder.c_str()), c.outcome);
  }
  EXPECT_EQ(OtherNames(dir.File("roomy"), {}), std::vector<std::string>{}) << "the look left nothing";
}

// Sets an environment variable for one scope.
struct ScopedVariable {
  std::string name;
  std::optional<std::string> old;
  ScopedVariable(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value) {
      ::setenv(n, value, 1);
    } else {
      ::unsetenv(n);
    }
  }
  ~ScopedVariable() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(OwnFolders, ProgramFolderWhenWritableElseUserFolders) {
  TempFolder home;
  ScopedVariable homeVariable("HOME", home.path().c_str());
  EXPECT_EQ(HomeFolder(), home.path());

  TempFolder program;
  EXPECT_TRUE(FolderIsWritable(program.path().c_str()));
  EXPECT_EQ(SettingsFolder(program.path()), program.path());
  EXPECT_EQ(WorkFolder(program.path()), program.path());
  EXPECT_TRUE(ListFolder(program.path().c_str(), "*.*").empty());  // the probe left nothing

  // A program folder that cannot be written (here: a read-only mount, which
  // holds for root too).
  TempFolder readOnlyFolder;
  testing::Tmpfs readOnly(readOnlyFolder.path(), "ro,size=64k");
  const std::string unwritable = readOnly.mounted() ? readOnlyFolder.path() : home.File("missing/");
  EXPECT_FALSE(FolderIsWritable(unwritable.c_str()));
  {
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    ScopedVariable cache("XDG_CACHE_HOME", "relative/ignored");
    EXPECT_EQ(SettingsFolder(unwritable), home.path() + ".config/kestrel/");
    EXPECT_EQ(WorkFolder(unwritable), home.path() + ".cache/kestrel/");
    EXPECT_TRUE(LookUpPath((home.path() + ".config/kestrel").c_str()));
    EXPECT_TRUE(LookUpPath((home.path() + ".cache/kestrel").c_str()));
  }
  {
    ScopedVariable config("XDG_CONFIG_HOME", home.File("cfg").c_str());
    ScopedVariable cache("XDG_CACHE_HOME", home.File("cache/deep/").c_str());
    EXPECT_EQ(SettingsFolder(unwritable), home.File("cfg/kestrel/"));
    EXPECT_EQ(WorkFolder(unwritable), home.File("cache/deep/kestrel/"));
    EXPECT_TRUE(FolderIsWritable(home.File("cache/deep/kestrel/").c_str()));
  }
  // An installed program's folder, writable or not (root), gets nothing.
  TempFolder prefix;
  ASSERT_TRUE(CreateFolder(prefix.File("bin").c_str()));
  ASSERT_TRUE(CreateFolder(prefix.File("share").c_str()));
  ASSERT_TRUE(CreateFolder(prefix.File("share/kestrel").c_str()));
  {
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    ScopedVariable cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(SettingsFolder(prefix.File("bin/")), home.path() + ".config/kestrel/");
    EXPECT_EQ(WorkFolder(prefix.File("bin")), home.path() + ".cache/kestrel/");
  }
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("kestrel_platform_tests"), std::string::npos);
  EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
}

}  // namespace
}  // namespace kestrel::platform
