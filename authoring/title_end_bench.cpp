// What the end of a title costs beside its stream: the VOBU pointer pass
// over a title of an hour (7,200 VOBUs of 170 sectors in three VOB files,
// in the page cache as the conversion leaves them), and the title change's
// parking of the unprocessed buffer in the work file and back, for the part
// a title change parks (the pointer pass's ring) and for a whole buffer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "authoring/chunk_stream.h"
#include "authoring/nav_pack_layout.h"
#include "authoring/vobu_pointers.h"
#include "dvdvr/program_stream.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel {
namespace {

constexpr int32_t kVobus = 7200;            // an hour of half-second VOBUs
constexpr int32_t kSectorsPerVobu = 170;    // about 7 Mbit/s
constexpr uint32_t kTicksPerVobu = 45045;   // 15 frames

class NoDrawing : public platform::DrawingContext {
 public:
  void FrameRect(const platform::Rect&, platform::Rgb) override {}
  void FillRect(const platform::Rect&, platform::Rgb, platform::Rgb) override {}
};

// A progress window that shows nothing.
class NoWindow : public platform::ProgressWindow {
 public:
  void SetCaption(std::string_view) override {}
  int32_t ClientWidth() const override { return 100; }
  int32_t ClientHeight() const override { return 10; }
  platform::DrawingContext& Drawing() override { return drawing_; }

 private:
  NoDrawing drawing_;
};

void BM_UpdateVobuPointers(benchmark::State& state) {
  testing::TempFolder folder;
  auto tables = std::make_unique<TitleTables>();
  tables->vobuTotal = kVobus;
  tables->lastVideoVobu = kVobus - 1;
  int files[10];
  for (int& f : files) f = -1;
  uint8_t pack[kSectorBytes] = {};
  for (int32_t v = 0; v < kVobus; ++v) {
    VobuEntry& e = tables->vobus[size_t(v)];
    e.navSector = v * kSectorsPerVobu;
    e.vobFile = uint8_t(VobFileOfTitleSector(e.navSector));
    e.cellNumber = uint8_t(1 + v / 600);
    int& fd = files[e.vobFile];
    if (fd < 0) {
      const std::string path = folder.path() + VobFileName(1, e.vobFile);
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      // Every file full length (sparse), as the builder leaves them.
      if (::ftruncate(fd, off_t(kVobFileSectors) * off_t(kSectorBytes)) != 0) state.SkipWithError("ftruncate");
    }
    WritePackScr(pack, uint32_t(v) * kTicksPerVobu, 0);
    if (::pwrite(fd, pack, kSectorBytes, off_t(SectorInVobFile(e.navSector)) * off_t(kSectorBytes)) !=
        off_t(kSectorBytes)) {
      state.SkipWithError("pwrite");
    }
  }
  for (int fd : files) {
    if (fd >= 0) ::close(fd);
  }
  ChunkBuffer chunk;
  testing::ScriptedUserInterface ui;
  NoWindow window;
  for (auto _ : state) {
    const int failed = UpdateVobuPointers(*tables, 0, folder.path(), chunk, window, platform::Rect{0, 0, 100, 10}, ui);
    if (failed != 0) state.SkipWithError("pointer pass failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVobus);
}
BENCHMARK(BM_UpdateVobuPointers)->Unit(benchmark::kMillisecond);

void BM_ParkAndRestoreWorkFile(benchmark::State& state) {
  testing::TempFolder folder;
  ProgramPaths paths;
  paths.workFolder = folder.path();
  ChunkBuffer chunk;
  const auto bytes = int32_t(state.range(0));
  for (auto _ : state) {
    WorkFile work;
    if (StashWorkFile(chunk, work, paths, bytes) != 0 || RestoreWorkFile(chunk, work, bytes) != 0) {
      state.SkipWithError("work file failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_ParkAndRestoreWorkFile)
    ->Arg(int64_t{kNavRingBytes})
    ->Arg(int64_t{ChunkBuffer::kBytes})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
