// The input's timeline read as the cut range dialog reads it, one piece
// between two of the window's events, over 1 GiB of a recording at a
// recorder's rate written again and again (a new recording every 20 seconds,
// as its pack clock starts again). Gives the rate of the whole read and the
// longest piece, which is the longest the window waits for it. The file is
// read from the page cache, where writing it left it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "preview/input_timeline.h"
#include "preview/preview_test_recordings.h"

namespace {

using namespace kestrel;

constexpr int64_t kInputBytes = int64_t{1} << 30;

struct Input {
  testing::TempFolder folder;
  std::string path;
};

Input* MakeInput() {
  auto* input = new Input;
  testing::RecordingRecipe recipe = Recording720(20.0);
  recipe.videoKbps = 6000;
  auto made = testing::MakeRecording(recipe, input->folder.path());
  if (!made) return input;
  const std::string one = testing::ReadWholeFile(made->vro);
  const std::string path = input->folder.File("LONG.VRO");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int64_t written = 0;
  while (fd >= 0 && !one.empty() && written < kInputBytes) {
    const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(one.size()), kInputBytes - written));
    if (::write(fd, one.data(), n) != static_cast<ssize_t>(n)) break;
    written += static_cast<int64_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (written == kInputBytes) input->path = path;
  return input;
}

void BM_ReadTimelineInPieces(benchmark::State& bench) {
  static Input* input = MakeInput();
  if (input->path.empty()) {
    bench.SkipWithError("no recording (make-dvdvr or ffmpeg missing)");
    return;
  }
  ConversionSettings settings;
  InputFileSet set;
  OpenInputFileSet(set, input->path.c_str(), settings);
  double longest = 0;
  size_t recordings = 0;
  for (auto _ : bench) {
    const std::unique_ptr<InputTimeline> timeline = BeginInputTimeline(set);
    for (bool more = true; more;) {
      const auto start = std::chrono::steady_clock::now();
      more = ExtendInputTimeline(*timeline);
      const std::chrono::duration<double, std::milli> piece = std::chrono::steady_clock::now() - start;
      longest = std::max(longest, piece.count());
    }
    recordings = timeline->recordings.size();
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * kInputBytes);
  bench.counters["longest_piece_ms"] = longest;
  bench.counters["recordings"] = static_cast<double>(recordings);
}

BENCHMARK(BM_ReadTimelineInPieces)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
