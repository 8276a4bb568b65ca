// One whole grab of a 720 x 480 VOBU as the trim dialog does it: locate the
// VOBU (2 MiB window read), read on, filter the packs, decode the first
// picture and convert it into the preview bitmap. The recording is made by
// make-dvdvr at a DVD recorder's usual rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dvdvr/input_file_set.h"
#include "preview/frame_grabber.h"
#include "preview/preview_test_recordings.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace {

using namespace kestrel;

struct Input {
  testing::TempFolder folder;
  std::string vro;
  std::vector<size_t> starts;
};

Input* MakeInput() {
  auto* input = new Input;
  testing::RecordingRecipe recipe = Recording720(10.0);
  recipe.videoKbps = 5000;
  auto made = testing::MakeRecording(recipe, input->folder.path());
  if (!made) return input;
  input->vro = made->vro;
  input->starts = VobuStarts(testing::ReadWholeFile(made->vro));
  return input;
}

void GrabBench(benchmark::State& bench, bool throughLocator) {
  static Input* input = MakeInput();
  if (input->starts.size() < 8) {
    bench.SkipWithError("no recording (make-dvdvr or ffmpeg missing)");
    return;
  }
  ConversionSettings settings;
  InputFileSet set;
  OpenInputFileSet(set, input->vro.c_str(), settings);
  testing::ScriptedUserInterface ui;
  VobuLocatorState locator;
  auto preview = std::make_unique<PreviewDecoderState>();
  FrameGrabberState grabber;
  PreviewBitmap bitmap;
  preview->frames.bitmapTarget = &bitmap;
  const int32_t sector = static_cast<int32_t>(input->starts[5]);
  for (auto _ : bench) {
    FilePosition continuation{0, sector};
    if (throughLocator) {
      if (LocateVobuAtOrAfter(set, locator, sector, LocateStart, continuation) != 0) {
        bench.SkipWithError("locator failed");
        break;
      }
    } else {
      locator.preloadCount = 0;
    }
    if (GrabFrame(ui, set, locator, *preview, grabber, continuation) != 0 ||
        preview->decoder.state != kDecoderPictureComplete) {
      bench.SkipWithError("no picture");
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels.data());
  }
}

// The trim dialog's path: the locator's 2 MiB window as the preload.
void BM_LocateAndGrab720x480(benchmark::State& bench) { GrabBench(bench, true); }
// The grab alone, every byte through its own read passes.
void BM_GrabWithoutPreload720x480(benchmark::State& bench) { GrabBench(bench, false); }

BENCHMARK(BM_LocateAndGrab720x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabWithoutPreload720x480)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
