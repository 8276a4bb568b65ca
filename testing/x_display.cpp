/*
 * Runs programs on an X server started just for the caller, then finds windows, sends input and
 * takes pictures through command line tools. BackgroundProcess spawns a child and reaps it by
 * polling; XDisplay keeps the server in one, with the display name it reported. StartServer sets
 * that name, Ready tests it and Run puts it before each command. Window and input calls go through
 * XDoTool into Run, each as a process of its own, so Ready should be true first.
 */
#include "testing/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tools/run_program.h"

extern char** environ;

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Our environment with `changes` ("NAME=value") put in.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the '=': with DISPLAY=:12 in `changes`, an inherited DISPLAY=:0 is
    // left out, so the child does not get two competing values.
    for (const std::string& c : changes) replaced = replaced || c.substr(0, c.find('=')) == name;
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), changes.begin(), changes.end());
  return merged;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged until the spawn is
// done. The closing null marks the end of the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment, const std::string& logPath,
                                     const std::string& workingFolder) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(environment);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = logPath.empty() ? "/dev/null" : logPath;
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they are added. Output is opened first so that errors can share
  // it, and the folder changes last, so a relative `logPath` counts from our own folder.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
  // Running also reaps a child that has already ended. Its pid may then pass to another process,
  // so no signal may be sent after that.
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (!Wait(3s)) {
    ::kill(pid_, SIGKILL);
    Wait(3s);
  }
}

std::optional<int> BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so its status is kept and later calls answer from it.
  if (status_ || pid_ <= 0) return status_;
  const auto until = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // The check comes after waitpid, so a timeout of zero still looks once; Running relies on
    // this.
    if (done < 0 || Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

bool BackgroundProcess::Running() { return pid_ > 0 && !Wait(0ms); }

std::optional<std::string> XDisplay::MissingTool() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!OnPath(tool)) return std::string(tool);
  }
  return std::nullopt;
}

XDisplay::XDisplay(int width, int height) {
  // A server that reported its display but cannot be reached (another
  // server on the machine starting or ending at the same moment) is
  // replaced by a fresh one.
  for (int attempt = 0; attempt < 3 && name_.empty(); ++attempt) {
    StartServer(width, height);
    // The query changes nothing on the display; its exit status shows whether a client can
    // connect. Clearing name_ is what lets the loop try again.
    if (!name_.empty() && XDoTool({"getdisplaygeometry"}) != 0) {
      name_.clear();
      server_.reset();
    }
  }
}

void XDisplay::StartServer(int width, int height) {
  // Xvfb picks a free display number itself and writes it to the pipe.
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // pipe sets no close-on-exec flag, so the child inherits the write end under the same number it
  // is given in the arguments.
  server_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-dpi", "96"},
      std::vector<std::string>{});
  ::close(fds[1]);
  std::string number;
  const auto until = Clock::now() + 10s;
  // Our write end is closed by now, so a server that dies or never started gives end of file and
  // ends the loop early. The short poll lets the ten-second limit be checked while nothing
  // arrives. For "12" and a newline, name_ becomes ":12".
  while (Clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty() && server_->Running()) name_ = ":" + number;
}

XDisplay::~XDisplay() = default;

// Qt programs are held to their X11 plugin even in a Wayland session, and the empty authority file
// keeps cookies of the user's own display out.
std::vector<std::string> XDisplay::Environment() const {
  return {"DISPLAY=" + name_, "QT_QPA_PLATFORM=xcb", "XAUTHORITY=/dev/null"};
}

int XDisplay::Run(std::vector<std::string> argv, std::string* output) const {
  // RunProgram passes our environment on; the display goes in front of the program.
  std::vector<std::string> full{"env", "DISPLAY=" + name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return tools::RunProgram(full, output);
}

int XDisplay::XDoTool(std::vector<std::string> arguments, std::string* output) const {
  arguments.insert(arguments.begin(), "xdotool");
  return Run(std::move(arguments), output);
}

std::vector<std::string> XDisplay::Windows(const std::string& title) const {
  std::string out;
  XDoTool({"search", "--onlyvisible", "--name", title}, &out);
  return Lines(out);
}

std::optional<std::string> XDisplay::WaitForWindow(const std::string& title,
                                                   std::chrono::milliseconds timeout) const {
  const auto until = Clock::now() + timeout;
  // Searches at least once, even with no time left. Each round runs a process, so the call can
  // outlast `timeout` by one search.
  for (;;) {
    const std::vector<std::string> found = Windows(title);
    if (!found.empty()) return found.back();
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

bool XDisplay::WaitForWindowGone(const std::string& title, std::chrono::milliseconds timeout) const {
  const auto until = Clock::now() + timeout;
  for (;;) {
    if (Windows(title).empty()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<XDisplay::Geometry> XDisplay::WindowGeometry(const std::string& window) const {
  std::string out;
  if (XDoTool({"getwindowgeometry", "--shell", window}, &out) != 0) return std::nullopt;
  Geometry g;
  // From "WIDTH=640" the key is WIDTH and atoi reads 640. Lines with other keys are passed over,
  // and a field that was not printed stays 0.
  for (const std::string& line : Lines(out)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// Keys go through the XTEST extension to the focused window, as a
// keyboard's would (toolkits may ignore keys sent to a window directly).
bool XDisplay::Key(const std::string& window, const std::string& keys) const {
  // --sync holds xdotool until the focus has moved; without it the keys could reach the window
  // focused before.
  XDoTool({"windowfocus", "--sync", window});
  return XDoTool({"key", "--clearmodifiers", keys}) == 0;
}

bool XDisplay::Type(const std::string& window, const std::string& text) const {
  XDoTool({"windowfocus", "--sync", window});
  return XDoTool({"type", text}) == 0;
}

bool XDisplay::Click(const std::string& window, int x, int y) const {
  // Move and click are chained in one xdotool run, and --sync makes the click wait for the pointer
  // to arrive.
  return XDoTool({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click",
                  "1"}) == 0;
}

bool XDisplay::Screenshot(const std::string& window, const std::string& pngPath) const {
  // Without a window import would wait for one to be clicked.
  if (window.empty()) return false;
  return Run({"import", "-window", window, pngPath}) == 0;
}

}  // namespace kestrel::testing
