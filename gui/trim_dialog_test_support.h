// What the cut range dialog's tests and benchmark share: a recording to
// look at, an input of several gigabytes that holds real VOBUs only at its
// two ends (a sparse file, so it costs no disk space), and a stand-in for
// the player program that records what it was given.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/conversion_state.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

namespace kestrel::testing {

// Sectors of `stream` that begin a VOBU (a pack header directly followed by
// a system header), in order.
inline std::vector<int32_t> VobuStartSectors(const std::string& stream) {
  std::vector<int32_t> starts;
  for (size_t s = 0; (s + 1) * kSectorBytes <= stream.size(); ++s) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data()) + s * kSectorBytes;
    if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && p[14] == 0 && p[15] == 0 && p[16] == 1 &&
        p[17] == 0xBB) {
      starts.push_back(static_cast<int32_t>(s));
    }
  }
  return starts;
}

// A 720 x 480 recording of `seconds`, two VOBUs a second.
inline std::optional<MadeRecording> MakeTrimRecording(const TempFolder& folder, double seconds) {
  RecordingRecipe recipe;
  recipe.recordings = {Part(seconds)};
  recipe.size = "720x480";
  recipe.videoKbps = 2000;
  return MakeRecording(recipe, folder.path());
}

// An input of `totalBytes` made of `recording`'s bytes at its start, zeros
// (holes) in between, and the same bytes again ending exactly at its end.
struct SparseInput {
  std::string path;
  int32_t totalSectors = 0;
  int32_t tailStart = 0;                // sector of the second copy
  std::vector<int32_t> vobuStarts;      // of both copies, absolute sectors
};

inline std::optional<SparseInput> MakeSparseInput(const std::string& path, const std::string& recording,
                                                  int64_t totalBytes) {
  const std::string bytes = ReadWholeFile(recording);
  if (bytes.empty() || bytes.size() % kSectorBytes != 0 || totalBytes % kSectorBytes != 0) return std::nullopt;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const auto tail = static_cast<off_t>(totalBytes - static_cast<int64_t>(bytes.size()));
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                       ::pwrite(fd, bytes.data(), bytes.size(), tail) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written) return std::nullopt;
  SparseInput input;
  input.path = path;
  input.totalSectors = static_cast<int32_t>(totalBytes / kSectorBytes);
  input.tailStart = static_cast<int32_t>(tail / kSectorBytes);
  const std::vector<int32_t> starts = VobuStartSectors(bytes);
  input.vobuStarts = starts;
  for (const int32_t s : starts) input.vobuStarts.push_back(input.tailStart + s);
  return input;
}

// A stand-in for the player program: a script that writes its argument
// count and each argument, NUL-separated and ended by "END\n", to `record`.
inline bool WriteStandInPlayer(const std::string& script, const std::string& record) {
  return WriteWholeFile(script, "#!/bin/sh\n{ printf '%d\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; "
                                "printf 'END\\n'; } > '" + record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n") &&
         ::chmod(script.c_str(), 0755) == 0;
}

// What the stand-in player recorded once it has run: its argument count as
// text, then each argument (empty after ten seconds without a run).
inline std::vector<std::string> WaitForPlayerArguments(const std::string& record) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ReadWholeFile(record);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0) {
      std::vector<std::string> words;
      size_t at = 0;
      for (size_t nul; (nul = text.find('\0', at)) != std::string::npos; at = nul + 1) {
        words.push_back(text.substr(at, nul - at));
      }
      return words;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace kestrel::testing
