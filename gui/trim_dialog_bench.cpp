// The cut range dialog on a 4 GiB recording, from the user's action to the
// picture painted: a "+1" click, a thumb move to a far place (as a drag
// notification gives it), and the opening of the dialog with both pictures.
// The input is a real recording at a recorder's rate repeated to 4 GiB; each
// case runs with the file in the page cache ("warm") and with its pages
// dropped before every action ("cold", what the first look at a disc costs).
// Runs offscreen: painting goes to the window's backing store.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/dialog_colours.h"
#include "gui/trim_dialog.h"
#include "gui/trim_dialog_picture.h"
#include "gui/trim_dialog_test_support.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace {

using namespace kestrel;
using namespace kestrel::gui;

constexpr int64_t kInputBytes = int64_t{4} << 30;

struct Input {
  testing::TempFolder folder;
  std::string path;
  int32_t totalSectors = 0;
};

// A 20-second recording at 6 Mbit/s, written again and again up to 4 GiB.
Input* MakeInput() {
  auto* input = new Input;
  testing::RecordingRecipe recipe;
  recipe.recordings = {testing::Part(20.0)};
  recipe.videoKbps = 6000;
  auto made = testing::MakeRecording(recipe, input->folder.path());
  if (!made) return input;
  const std::string one = testing::ReadWholeFile(made->vro);
  input->path = input->folder.File("LONG.VRO");
  const int fd = ::open(input->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int64_t written = 0;
  while (fd >= 0 && written < kInputBytes) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(one.size()), kInputBytes - written));
    if (::write(fd, one.data(), n) != static_cast<ssize_t>(n)) break;
    written += static_cast<int64_t>(n);
  }
  // On the disk, so that the cold cases can drop the cached pages.
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
  if (written == kInputBytes) input->totalSectors = static_cast<int32_t>(kInputBytes / kSectorBytes);
  return input;
}

Input* madeInput = nullptr;  // made by the first case that runs, removed at the end

Input& TheInput() {
  if (!madeInput) madeInput = MakeInput();
  return *madeInput;
}

void DropCachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Turns the event loop until `counter` has seen a paint after `before`.
void WaitForPaint(const PaintCounter& counter, int before) {
  while (counter.paints == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct OpenDialog {
  testing::ScriptedUserInterface ui;
  ProcessState state{ui, ProgramPaths{"/nonexistent/", "/nonexistent/settings", "/nonexistent/"}};
  std::unique_ptr<TrimDialog> dialog;
  PaintCounter startPaints, endPaints;

  OpenDialog(const Input& input, int32_t start, int32_t end) {
    SetPath(state.settings.inputPath, input.path);
    state.settings.trimStartSector = start;
    state.settings.trimEndSector = end;
  }
  // Makes and shows the dialog; returns once both pictures are painted.
  void Open() {
    dialog = std::make_unique<TrimDialog>(state);
    dialog->findChild<TrimPicture*>("startPicture")->installEventFilter(&startPaints);
    dialog->findChild<TrimPicture*>("endPicture")->installEventFilter(&endPaints);
    dialog->show();
    WaitForPaint(startPaints, 0);
    WaitForPaint(endPaints, 0);
  }
};

bool Ready(benchmark::State& bench) {
  if (TheInput().totalSectors == 0) {
    bench.SkipWithError("no 4 GiB input (make-dvdvr or ffmpeg missing, or no disk space)");
    return false;
  }
  return true;
}

void BM_OpenDialog(benchmark::State& bench, bool cold) {
  if (!Ready(bench)) return;
  const Input& input = TheInput();
  for (auto _ : bench) {
    bench.PauseTiming();
    OpenDialog open(input, input.totalSectors / 3, input.totalSectors / 3 * 2);
    if (cold) DropCachedPages(input.path);
    bench.ResumeTiming();
    open.Open();
    bench.PauseTiming();
    open.dialog.reset();
    bench.ResumeTiming();
  }
}

void BM_StepButton(benchmark::State& bench, bool cold) {
  if (!Ready(bench)) return;
  const Input& input = TheInput();
  OpenDialog open(input, input.totalSectors / 4, input.totalSectors / 4);
  open.Open();
  auto* on1 = open.dialog->findChild<QPushButton*>("on1Button");
  for (auto _ : bench) {
    if (cold) {
      bench.PauseTiming();
      DropCachedPages(input.path);
      bench.ResumeTiming();
    }
    const int before = open.startPaints.paints;
    QTest::mouseClick(on1, Qt::LeftButton);
    WaitForPaint(open.startPaints, before);
  }
  bench.counters["vobus_stepped"] = static_cast<double>(bench.iterations());
}

void BM_ThumbMove(benchmark::State& bench, bool cold) {
  if (!Ready(bench)) return;
  const Input& input = TheInput();
  OpenDialog open(input, 0, 0);
  open.Open();
  auto* scroll = open.dialog->findChild<QScrollBar*>("positionScrollBar");
  int thumb = 0;
  for (auto _ : bench) {
    // Far moves over the whole bar, never the same place twice in a row.
    thumb = (thumb + 263) % 720;
    if (cold) {
      bench.PauseTiming();
      DropCachedPages(input.path);
      bench.ResumeTiming();
    }
    const int before = open.startPaints.paints;
    scroll->setSliderPosition(thumb);
    WaitForPaint(open.startPaints, before);
  }
}

BENCHMARK_CAPTURE(BM_OpenDialog, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenDialog, cold, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StepButton, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StepButton, cold, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbMove, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbMove, cold, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InstallFontSubstitutes();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete madeInput;
  return 0;
}
