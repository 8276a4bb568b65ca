#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace kestrel::platform {
namespace {

// Everything the intermediate child needs, prepared before the fork so that
// the child allocates nothing.
struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsReady = false;
  bool attributesReady = false;

  ~SpawnPlan() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }

  bool Prepare() {
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    actionsReady = true;
    if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) {
      return false;
    }
    if (posix_spawnattr_init(&attributes) != 0) return false;
    attributesReady = true;
    // A session of its own (a Ctrl-C at the terminal is for this program, not
    // for the player), no blocked signals and the usual dispositions.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
           posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF) == 0;
  }
};

}  // namespace

std::string FindProgramOnPath(std::string_view name) {
  if (name.empty()) return {};
  const std::string wanted(name);
  if (wanted.find('/') != std::string::npos) return IsExecutableFile(wanted) ? wanted : std::string();
  const char* path = std::getenv("PATH");
  const std::string_view folders = (path != nullptr && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(start, end - start);
    // Empty and relative entries would search the current folder: skipped.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += wanted;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool ProcessExists(int pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string DefaultPlayerPath() {
  std::string found = FindProgramOnPath("xdg-open");
  return found.empty() ? std::string("/usr/bin/xdg-open") : found;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && ::access(path.c_str(), X_OK) == 0;
}

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  const std::string program = FindProgramOnPath(argv[0]);
  if (program.empty()) return false;
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
  arguments.push_back(nullptr);
  SpawnPlan plan;
  if (!plan.Prepare()) return false;

  // The intermediate child starts the program and ends at once; the program
  // is then a child of init (or of the nearest subreaper), which reaps it.
  const pid_t intermediate = ::fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    pid_t child;
    const int rc = ::posix_spawn(&child, program.c_str(), &plan.actions, &plan.attributes,
                                 arguments.data(), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(intermediate, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunProgramAndWait(const std::vector<std::string>& argv) { return RunProgramAndWait(argv, nullptr); }

int RunProgramAndWait(const std::vector<std::string>& argv, const std::function<bool()>& stopRequested) {
  if (argv.empty() || argv[0].empty()) return -1;
  const std::string program = FindProgramOnPath(argv[0]);
  if (program.empty()) return -1;
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The usual dispositions and no blocked signals, whatever this program set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  pid_t child = -1;
  const bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                     posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                     posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                     posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  const bool started =
      ready && ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!started) return -1;
  int status = 0;
  pid_t waited;
  if (!stopRequested) {
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  constexpr auto kPoll = std::chrono::milliseconds(20);
  constexpr int kPollsBeforeKill = 100;  // two seconds after the termination request
  int pollsSinceStop = -1;               // no stop asked for yet
  for (;;) {
    waited = ::waitpid(child, &status, WNOHANG);
    if (waited == child) break;
    if (waited < 0 && errno != EINTR) return -1;
    if (pollsSinceStop < 0 && stopRequested()) {
      ::kill(child, SIGTERM);
      pollsSinceStop = 0;
    } else if (pollsSinceStop >= 0 && ++pollsSinceStop == kPollsBeforeKill) {
      ::kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(kPoll);
  }
  // A stop asked for while the program was ending is a stop as well: what it
  // made may be incomplete.
  if (pollsSinceStop >= 0 || stopRequested()) return kProgramStopped;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OpenWithDesktop(const std::string& path) {
  if (path.empty()) return false;
  // A name that begins with '-' would be taken for an option.
  return SpawnDetached({DefaultPlayerPath(), path.front() == '-' ? "./" + path : path});
}

}  // namespace kestrel::platform
