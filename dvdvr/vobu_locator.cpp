// The VOBU locator: finds the start of a VOBU near a sector of the input,
// leaves the bytes from there to the end of its window in the grab buffer for
// the frame grabber, and records the position for the trim dialog.
#include <cstring>
#include <limits>

#include "dvdvr/input_file_set.h"

namespace kestrel {
namespace {

constexpr int32_t kBackSectors = 512;                          // 1 MiB before the target
constexpr size_t kWideWindowBytes = VobuLocatorState::kWindowBytes;  // 2 MiB
constexpr size_t kNarrowWindowBytes = kWideWindowBytes / 2;          // 1 MiB

constexpr int kFound = 0;
constexpr int kReadFailed = 1;
constexpr int kNoVobuStart = 2;

// Reads the window starting at absolute sector `windowStart` straight into the
// grab buffer. Returns the bytes read, or -1 when the file could not be opened
// or positioned (or the start lies outside the set).
int64_t ReadWindow(const InputFileSet& set, VobuLocatorState& state, int64_t windowStart,
                   size_t length, FilePosition& windowPosition) {
  if (windowStart < 0 || windowStart > std::numeric_limits<int32_t>::max()) return -1;
  windowPosition = MapAbsoluteSector(set, static_cast<int32_t>(windowStart));
  if (windowPosition.file >= set.fileCount) return -1;
  int64_t got = ReadSectorWindow(set, windowPosition, GrabBuffer(state), length);
  // The grab buffer no longer holds the last preload.
  if (got >= 0) state.preloadCount = 0;
  return got;
}

// Moves the preload from window sector `found` down to the start of the grab
// buffer, stores the located sector for the trim dialog and forms the
// continuation position.
int FinishLocate(const InputFileSet& set, VobuLocatorState& state, FilePosition window,
                 int64_t bytesRead, int32_t found, int which, FilePosition& continuation) {
  uint8_t* grab = GrabBuffer(state);
  size_t from = size_t(found) * kSectorBytes;
  size_t preload = size_t(bytesRead) - from;
  std::memmove(grab, grab + from, preload);
  // Zero the padding so that a reader looking past the preload sees no stale bytes.
  std::memset(grab + preload, 0, VobuLocatorState::kGrabPadding);
  state.preloadCount = static_cast<int32_t>(preload);

  FilePosition located{window.file, window.sector + found};
  // A VOBU start in the part topped up from the following file lies in that file.
  if (located.sector >= set.sectorCounts[located.file] && located.file + 1 < set.fileCount) {
    located.sector -= set.sectorCounts[located.file];
    ++located.file;
  }
  int32_t absolute = AbsoluteSector(set, located);
  if (which == LocateStart) {
    state.startPosition = absolute;
  } else {
    state.endPosition = absolute;
  }

  FilePosition next{located.file, located.sector + static_cast<int32_t>(preload / kSectorBytes)};
  while (next.sector >= set.sectorCounts[next.file] && next.file + 1 < set.fileCount) {
    next.sector -= set.sectorCounts[next.file];
    ++next.file;
  }
  // At the end of the last file nothing more is read.
  if (next.sector > set.sectorCounts[next.file]) next.sector = set.sectorCounts[next.file];
  continuation = next;
  return kFound;
}

int32_t WholeSectors(int64_t bytes) { return static_cast<int32_t>(bytes / int64_t{kSectorBytes}); }

}  // namespace

int LocateVobuAtOrAfter(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                        FilePosition& continuation) {
  int64_t windowStart = s > kBackSectors ? int64_t{s} - kBackSectors : 0;
  int32_t target = s > kBackSectors ? kBackSectors : (s > 0 ? s : 0);
  FilePosition window;
  int64_t got = ReadWindow(set, state, windowStart, kWideWindowBytes, window);
  if (got < 0) return kReadFailed;

  const uint8_t* grab = GrabBuffer(state);
  int32_t sectors = WholeSectors(got);
  int32_t found = 0;  // without any VOBU start the whole window is the preload
  for (int32_t i = 0; i < sectors; ++i) {
    if (!IsVobuStart(grab + size_t(i) * kSectorBytes)) continue;
    found = i;
    if (i >= target) break;
  }
  return FinishLocate(set, state, window, got, found, which, continuation);
}

int LocatePreviousVobu(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                       FilePosition& continuation) {
  int64_t windowStart = s > kBackSectors ? int64_t{s} - kBackSectors : 0;
  int64_t windowSectors = s > kBackSectors ? kBackSectors : s;
  if (windowSectors <= 0) return kNoVobuStart;
  FilePosition window;
  int64_t got = ReadWindow(set, state, windowStart, size_t(windowSectors) * kSectorBytes, window);
  if (got < 0) return kReadFailed;

  const uint8_t* grab = GrabBuffer(state);
  for (int32_t i = WholeSectors(got) - 1; i >= 0; --i) {
    if (IsVobuStart(grab + size_t(i) * kSectorBytes)) {
      return FinishLocate(set, state, window, got, i, which, continuation);
    }
  }
  return kNoVobuStart;
}

int LocateNextVobu(const InputFileSet& set, VobuLocatorState& state, int32_t s, int which,
                   FilePosition& continuation) {
  FilePosition window;
  int64_t got = ReadWindow(set, state, int64_t{s} + 1, kNarrowWindowBytes, window);
  if (got < 0) return kReadFailed;

  const uint8_t* grab = GrabBuffer(state);
  int32_t sectors = WholeSectors(got);
  for (int32_t i = 0; i < sectors; ++i) {
    if (IsVobuStart(grab + size_t(i) * kSectorBytes)) {
      return FinishLocate(set, state, window, got, i, which, continuation);
    }
  }
  return kNoVobuStart;
}

}  // namespace kestrel
