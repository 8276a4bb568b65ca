// What the presentation clock costs per byte of the stream: a recording of
// 20 s of 720 x 480 pictures at 8 Mbit/s (made by make-dvdvr, read into
// memory) passed pack by pack through the clock, a VOBU closed at every
// VOBU start, as the builder does. Reported as bytes a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "authoring/presentation_clock.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"
#include "testing/volume_files.h"

namespace kestrel {
namespace {

void BM_PresentationClock(benchmark::State& state) {
  testing::TempFolder folder;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(20)};
  recipe.videoKbps = 8000;
  const auto made = testing::MakeRecording(recipe, folder.path());
  if (!made) {
    state.SkipWithError("make-dvdvr failed");
    return;
  }
  const std::vector<uint8_t> stream = testing::FileContents(made->vro);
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

}  // namespace
}  // namespace kestrel
BENCHMARK_MAIN();
