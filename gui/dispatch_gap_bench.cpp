// How promptly the main dialog answers while it converts a large input:
// the longest time between two dispatches of the waiting window messages
// (wall clock, and the thread's processor time alone), and the longest delay of a 5 ms timer (a stand-in for any command the
// user sends). The input is KESTREL_BENCH_INPUT (scripts/bench-gui.sh makes
// one of several gigabytes, and shows it through a slow drive too); the
// volume goes to a folder under /tmp that is removed after each run. With
// KESTREL_BENCH_STOP_AFTER_MS the progress window is closed that long after
// the start, as a user stops a run, and stop_ms is the time from the close
// until the conversion has ended (the builder has returned).
//
// The longest gaps are told apart on stderr: how much of each the thread
// spent working, waiting for a processor (its run-queue delay) and waiting
// for anything else (the disk, a lock), and where it was: while a gap lasts
// longer than KESTREL_BENCH_SAMPLE_AFTER_MS (default 20), the thread's stack
// is taken every 3 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

// The thread's processor time and run-queue delay so far, from the system's
// scheduler statistics (nanoseconds).
struct SchedulerTimes {
  double runMs = 0;
  double queuedMs = 0;
};
SchedulerTimes ThreadSchedulerTimes() {
  std::ifstream in("/proc/thread-self/schedstat");
  uint64_t run = 0, queued = 0;
  in >> run >> queued;
  return {run / 1e6, queued / 1e6};
}

// Stacks of the window's thread taken by a signal while a gap lasts. The
// handler only writes the next free slot; the thread reads them at its next
// dispatch, with sampling held off meanwhile.
constexpr int kStackDepth = 48;
constexpr int kSampleSlots = 512;
struct StackSample {
  int depth = 0;
  void* frames[kStackDepth];
};
StackSample gSamples[kSampleSlots];
volatile sig_atomic_t gSampleCount = 0;
volatile sig_atomic_t gSampling = 0;

void TakeStack(int) {
  if (gSampling == 0 || gSampleCount >= kSampleSlots) return;
  StackSample& s = gSamples[gSampleCount];
  s.depth = backtrace(s.frames, kStackDepth);
  gSampleCount = gSampleCount + 1;
}

// Names of code addresses: functions of this program from its debugging
// information (addr2line, inlined calls included, innermost first), others
// from the dynamic symbols.
class Symbolizer {
 public:
  std::string Name(void* address) {
    auto found = names_.find(address);
    if (found != names_.end()) return found->second;
    Dl_info info{};
    std::string name;
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
        std::string_view(info.dli_fname).find("libQt") == std::string_view::npos &&
        std::string_view(info.dli_fname).find("libc.so") == std::string_view::npos) {
      name = FromDebugInfo(info, address);
    }
    if (name.empty()) name = FromDynamicSymbol(info, address);
    names_[address] = name;
    return name;
  }

 private:
  static std::string Short(std::string name) {
    for (size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;) name.erase(at, 23);
    if (const size_t angle = name.find('<'); angle != std::string::npos) name.resize(angle);
    if (const size_t paren = name.find('('); paren != std::string::npos) name.resize(paren);
    if (const size_t colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
  }
  static std::string FromDebugInfo(const Dl_info& info, void* address) {
    // The return address points after the call: one byte back is inside it.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
    char hex[32];
    std::snprintf(hex, sizeof hex, "%#lx", static_cast<unsigned long>(offset));
    const std::string command = "addr2line -C -f -i -e '" + std::string(info.dli_fname) + "' " + hex + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string joined;
    char line[4096];
    bool functionLine = true;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      if (functionLine && line[0] != '?') {
        std::string name(line);
        while (!name.empty() && name.back() == '\n') name.pop_back();
        if (!joined.empty()) joined += " < ";
        joined += Short(name);
      }
      functionLine = !functionLine;
    }
    pclose(pipe);
    return joined;
  }
  static std::string FromDynamicSymbol(const Dl_info& info, void* address) {
    if (info.dli_sname == nullptr) {
      char text[32];
      std::snprintf(text, sizeof text, "%p", address);
      return info.dli_fname ? std::filesystem::path(info.dli_fname).filename().string() + "@" + text : text;
    }
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    std::free(plain);
    return Short(name);
  }
  std::map<void*, std::string> names_;
};

// One stack as the innermost functions down to the conversion's entry, the
// signal's own frames left out.
std::string StackText(const std::vector<void*>& frames, Symbolizer& names) {
  std::string text;
  for (void* frame : frames) {
    const std::string name = names.Name(frame);
    if (!text.empty()) text += " < ";
    text += name;
    if (name.find("OnExecute") != std::string::npos || name.find("RunBuilder") != std::string::npos) break;
  }
  return text;
}

struct GapRecord {
  double wallMs = 0, runMs = 0, queuedMs = 0;
  int32_t fromSector = 0, toSector = 0;
  std::map<std::vector<void*>, int> stacks;  // stack: times taken
};

// Wakes every 3 ms and, while the window's thread has gone longer than
// `afterMs` without a dispatch, signals it to take its stack.
class GapSampler {
 public:
  GapSampler(pthread_t target, double afterMs) : target_(target), afterMs_(afterMs) {
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder before any signal needs it
    struct sigaction action {};
    action.sa_handler = TakeStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kSignal, &action, &previous_);
    thread_ = std::thread([this] { Run(); });
  }
  ~GapSampler() {
    running_ = false;
    thread_.join();
    sigaction(kSignal, &previous_, nullptr);
  }
  void Dispatched(Clock::time_point at) { lastNs_ = at.time_since_epoch().count(); }

 private:
  static inline const int kSignal = SIGRTMIN + 3;
  void Run() {
    while (running_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      const int64_t last = lastNs_.load();
      if (last == 0) continue;
      const double since = (Clock::now().time_since_epoch().count() - last) / 1e6;
      if (since > afterMs_) pthread_kill(target_, kSignal);
    }
  }
  pthread_t target_;
  double afterMs_;
  std::atomic<int64_t> lastNs_{0};
  std::atomic<bool> running_{true};
  struct sigaction previous_ {};
  std::thread thread_;
};

void PrintGaps(const std::vector<GapRecord>& gaps) {
  Symbolizer names;
  for (const GapRecord& g : gaps) {
    std::fprintf(stderr,
                 "gap %.1f ms (sectors %d to %d): working %.1f ms, waiting for a processor %.1f ms, "
                 "waiting otherwise %.1f ms\n",
                 g.wallMs, g.fromSector, g.toSector, g.runMs, g.queuedMs, std::max(0.0, g.wallMs - g.runMs - g.queuedMs));
    std::map<std::string, int> byText;
    for (const auto& [frames, count] : g.stacks) byText[StackText(frames, names)] += count;
    std::vector<std::pair<int, std::string>> byCount;
    for (const auto& [text, count] : byText) byCount.emplace_back(count, text);
    std::sort(byCount.rbegin(), byCount.rend());
    for (const auto& [count, text] : byCount) std::fprintf(stderr, "    %2d x %s\n", count, text.c_str());
  }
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
  // The longest gaps, longest first.
  constexpr size_t kGapsShown = 6;
  std::vector<GapRecord> longest;
  const char* sampleAfter = std::getenv("KESTREL_BENCH_SAMPLE_AFTER_MS");
  GapSampler sampler(pthread_self(), sampleAfter ? std::atof(sampleAfter) : 20.0);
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
    SchedulerTimes lastTimes{};
    ui.onDispatch = [&] {
      gSampling = 0;
      const Clock::time_point now = Clock::now();
      const double cpu = ThreadCpuMs();
      const SchedulerTimes times = ThreadSchedulerTimes();
      if (last != Clock::time_point{} &&
          (longest.size() < kGapsShown || Ms(now - last) > longest.back().wallMs)) {
        GapRecord gap{Ms(now - last), times.runMs - lastTimes.runMs, times.queuedMs - lastTimes.queuedMs,
                      lastDone, state.conversion.progress.sectorsDone, {}};
        for (int i = 0; i < gSampleCount; ++i) {
          const StackSample& sample = gSamples[i];
          // The handler's frame and the signal's return are left out.
          ++gap.stacks[std::vector<void*>(sample.frames + std::min(2, sample.depth), sample.frames + sample.depth)];
        }
        longest.push_back(std::move(gap));
        std::sort(longest.begin(), longest.end(),
                  [](const GapRecord& a, const GapRecord& b) { return a.wallMs > b.wallMs; });
        if (longest.size() > kGapsShown) longest.pop_back();
      }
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
      lastTimes = ThreadSchedulerTimes();
      last = Clock::now();
      sampler.Dispatched(last);
      gSampleCount = 0;
      gSampling = 1;
    };
    QTimer tick;
    Clock::time_point due = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      if (state.conversion.progress.conversionBusy != 0) longestTimerDelay = std::max(longestTimerDelay, Ms(now - due));
      due = now + std::chrono::milliseconds(5);
    });
    tick.start(5);
    // The final report is closed as soon as it shows; its own event loop
    // ends the last gap (from the last dispatch through the volume's
    // information files, a stopped run's clean-up, the box's making).
    QTimer closer;
    bool reportSeen = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (!reportSeen && ui.onDispatch) ui.onDispatch();
      reportSeen = true;
      box->accept();
    });
    closer.start(2);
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
    // The first gap runs from the click, through the checks and the
    // clean-up before the conversion, to the first dispatch.
    last = Clock::now();
    lastCpu = ThreadCpuMs();
    lastTimes = ThreadSchedulerTimes();
    sampler.Dispatched(last);
    gSampleCount = 0;
    gSampling = 1;
    dialog.OnExecute();
    watching = false;
    if (watcher.joinable()) watcher.join();
    ui.onDispatch = nullptr;
    gSampling = 0;
    sampler.Dispatched(Clock::time_point{});
    sectors = state.conversion.progress.sectorsToConvert;
    sectorsDone = state.conversion.progress.sectorsDone;
  }
  PrintGaps(longest);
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
