// What the presentation clock costs per byte of the stream: a recording of
// 20 s of 720 x 480 pictures at 8 Mbit/s (made by make-dvdvr, read into
// memory) passed pack by pack through the clock, a VOBU closed at every
// VOBU start, as the builder does; and the start code search alone, kernel
// by kernel, over the same recording's bytes. Reported as bytes a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "authoring/presentation_clock.h"
#include "authoring/start_code_search.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

// The recording's bytes; empty when make-dvdvr failed.
std::vector<uint8_t> BenchRecording() {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(20)};
  recipe.videoKbps = 8000;
  const auto made = testing::MakeRecording(recipe, folder.path());
  return made ? testing::FileContents(made->vro) : std::vector<uint8_t>{};
}

void BM_PresentationClock(benchmark::State& state) {
  const std::vector<uint8_t> stream = BenchRecording();
  if (stream.empty()) {
    state.SkipWithError("make-dvdvr failed");
    return;
  }
  int64_t pictures = 0;
  for (auto _ : state) {
    PresentationClock clock;
    for (size_t at = 0; at + kSectorBytes <= stream.size(); at += kSectorBytes) {
      const uint8_t* pack = stream.data() + at;
      if (IsVobuStart(pack)) {
        pictures += FinishVobuPresentation(clock).pictures;
      } else {
        AddPackToPresentationClock(clock, pack);
      }
    }
    pictures += FinishVobuPresentation(clock).pictures;
    benchmark::DoNotOptimize(pictures);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PresentationClock)->Unit(benchmark::kMillisecond);

void BM_StartCodeSearch(benchmark::State& state) {
  const auto kernel = static_cast<StartCodeKernel>(state.range(0));
  if (!StartCodeKernelAvailable(kernel)) {
    state.SkipWithError("this processor lacks the kernel's instructions");
    return;
  }
  const std::vector<uint8_t> stream = BenchRecording();
  if (stream.empty()) {
    state.SkipWithError("make-dvdvr failed");
    return;
  }
  int64_t prefixes = 0;
  for (auto _ : state) {
    const uint8_t* p = stream.data();
    const uint8_t* const end = p + stream.size();
    for (int zeros = 0;; zeros = 0) {
      const uint8_t* one = FindStartCodePrefix(p, end, zeros, kernel);
      if (one == end) break;
      prefixes += 1;
      p = one + 1;
    }
    benchmark::DoNotOptimize(prefixes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_StartCodeSearch)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(StartCodeKernel::kPlain))
    ->Arg(static_cast<int>(StartCodeKernel::kSse2))
    ->Arg(static_cast<int>(StartCodeKernel::kAvx2))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
BENCHMARK_MAIN();
