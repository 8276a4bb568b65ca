// How promptly the main dialog answers while it converts a large input:
// the longest time between two dispatches of the waiting window messages
// (wall clock, and the thread's processor time alone), and the longest delay of a 5 ms timer (a stand-in for any command the
// user sends). The input is KESTREL_BENCH_INPUT (scripts/bench-gui.sh makes
// one of several gigabytes, and shows it through a slow drive too); the
// volume goes to a folder under /tmp that is removed after each run. With
// KESTREL_BENCH_STOP_AFTER_MS the progress window is closed that long after
// the start, as a user stops a run, and stop_ms is the time from the close
// until the conversion has ended (the builder has returned).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "gui/dialog_colours.h"
#include "gui/main_dialog.h"
#include "gui/progress_dialog.h"
#include "gui/qt_user_interface.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrel::gui::MyDialog;
using kestrel::gui::QtUserInterface;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this thread: the work between two dispatches, without
// the time spent waiting for the disk.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void DispatchGapDuringConversion(benchmark::State& st) {
  const char* input = std::getenv("KESTREL_BENCH_INPUT");
  if (input == nullptr || !std::filesystem::exists(input)) {
    st.SkipWithError("set KESTREL_BENCH_INPUT to a recording (scripts/bench-gui.sh makes one)");
    return;
  }
  double longestGap = 0, longestTimerDelay = 0, dispatches = 0;
  // Sectors converted at the two dispatches around the longest gap.
  int32_t gapFrom = 0, gapTo = 0, sectors = 0, sectorsDone = 0;
  double longGaps = 0;  // gaps over 50 ms
  double longestCpuGap = 0;
  double stopMs = 0;
  for (auto _ : st) {
    kestrel::testing::TempFolder folder;
    QtUserInterface ui;
    kestrel::ProcessState state(ui, kestrel::ProgramPaths{folder.path(), folder.File("k.DAT"), folder.path()});
    state.settings = kestrel::DefaultSettings(state.paths);
    kestrel::SetPath(state.settings.inputPath, input);
    kestrel::SetPath(state.settings.outputFolder, folder.File("out/"));
    state.settings.chapterMode = 2;
    MyDialog dialog(state);
    dialog.ShowSettings();
    dialog.show();
    ui.SetOwner(&dialog);

    Clock::time_point last{};
    int32_t lastDone = 0;
    double lastCpu = 0;
    ui.onDispatch = [&] {
      const Clock::time_point now = Clock::now();
      const double cpu = ThreadCpuMs();
      if (last != Clock::time_point{}) longestCpuGap = std::max(longestCpuGap, cpu - lastCpu);
      lastCpu = cpu;
      const int32_t done = state.conversion.progress.sectorsDone;
      if (last != Clock::time_point{} && Ms(now - last) > longestGap) {
        longestGap = Ms(now - last);
        gapFrom = lastDone;
        gapTo = done;
      }
      if (last != Clock::time_point{} && Ms(now - last) > 50) ++longGaps;
      last = now;
      lastDone = done;
      ++dispatches;
    };
    QTimer tick;
    Clock::time_point due = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      if (state.conversion.progress.conversionBusy != 0) longestTimerDelay = std::max(longestTimerDelay, Ms(now - due));
      due = now + std::chrono::milliseconds(5);
    });
    tick.start(5);
    // The final report is closed as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    closer.start(50);
    // A stop: the progress window is closed from a timer (as Esc or the
    // close box closes it), and a watcher sees the conversion end.
    std::atomic<bool> watching{true};
    Clock::time_point stoppedAt{};
    std::thread watcher;
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      auto* progress = dialog.findChild<kestrel::gui::ProgressDialog*>();
      if (progress == nullptr) return;
      stoppedAt = Clock::now();
      watcher = std::thread([&] {
        std::atomic_ref<int32_t> busy(state.conversion.progress.conversionBusy);
        while (watching && busy.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        stopMs = Ms(Clock::now() - stoppedAt);
      });
      progress->reject();
    });
    if (const char* stopAfter = std::getenv("KESTREL_BENCH_STOP_AFTER_MS")) stopper.start(std::atoi(stopAfter));
    dialog.OnExecute();
    watching = false;
    if (watcher.joinable()) watcher.join();
    ui.onDispatch = nullptr;
    sectors = state.conversion.progress.sectorsToConvert;
    sectorsDone = state.conversion.progress.sectorsDone;
  }
  st.counters["longest_gap_ms"] = longestGap;
  st.counters["longest_timer_delay_ms"] = longestTimerDelay;
  st.counters["dispatches"] = dispatches / static_cast<double>(st.iterations());
  st.counters["gaps_over_50ms"] = longGaps;
  st.counters["longest_cpu_gap_ms"] = longestCpuGap;
  st.counters["gap_from_sector"] = gapFrom;
  st.counters["gap_to_sector"] = gapTo;
  st.counters["sectors"] = sectors;
  st.counters["sectors_done"] = sectorsDone;
  st.counters["stop_ms"] = stopMs;
  st.counters["input_GB"] = static_cast<double>(std::filesystem::file_size(input)) / 1e9;
}
BENCHMARK(DispatchGapDuringConversion)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  kestrel::gui::PrepareApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
