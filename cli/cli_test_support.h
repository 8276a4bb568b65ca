// Running the built kestrel-cli from the end-to-end tests: its words, its
// standard streams, and what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/recording_guard.h"
#include "testing/recordings.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace kestrel::testing {

struct CliRun {
  int status = -1;  // the exit status; -1 when the program did not start or did not exit
  std::string out;
  std::string err;
};

// Starts `program` with `args`, its standard streams set up by `actions`;
// -1 when it could not be started.
inline pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  return pid;
}

// Runs `program` with `args` to its end, standard input from /dev/null (no
// terminal: unanswered questions get No), standard output and error into files.
inline CliRun RunProgramCapturing(const std::string& program, const std::vector<std::string>& args) {
  TempFolder capture;
  const std::string outPath = capture.File("out");
  const std::string errPath = capture.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  CliRun run;
  if (const pid_t pid = SpawnProgram(program, args, actions); pid != -1) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

// The built kestrel-cli, run as RunProgramCapturing runs a program. Whatever
// the command, the recordings it is given keep every byte (a test fails
// otherwise).
inline CliRun RunCli(const std::vector<std::string>& args) {
  RecordingGuard guard;
  guard.AddCommandWords(args);
  CliRun run = RunProgramCapturing(KESTREL_CLI_PATH, args);
  EXPECT_EQ(guard.Changes(), "") << "kestrel-cli changed the recording it was given";
  return run;
}

// Whether `line` is one whole line of `text`.
inline bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

// What lsdvd -a -c -v lists.
struct ListedTitle {
  double seconds = 0;
  int cells = 0;
  std::string aspect{};
  int width = 0;
  int height = 0;
  std::string format{};  // "NTSC" or "PAL"
  std::string fps{};
  std::string audio{};  // the first audio stream's format: "ac3", "lpcm", "mpeg1", ...
  std::vector<double> chapters{};  // lengths
};

inline double Clock(const std::string& hms) {
  int h = 0, m = 0;
  double s = 0;
  std::sscanf(hms.c_str(), "%d:%d:%lf", &h, &m, &s);
  return h * 3600 + m * 60 + s;
}

inline std::vector<ListedTitle> ListVolume(const std::string& folder) {
  std::string text;
  std::vector<ListedTitle> titles;
  if (testing::RunProgram({"sh", "-c", "lsdvd -a -c -v \"$1\" 2>/dev/null", "sh", folder}, &text) != 0) return titles;
  // The text after `key` up to the next comma or space.
  auto field = [](const std::string& line, const std::string& key) -> std::string {
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return line.substr(from, line.find_first_of(", ", from) - from);
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Title: ", 0) == 0) {
      ListedTitle listed;
      listed.seconds = Clock(field(line, "Length: "));
      listed.cells = std::atoi(field(line, "Cells: ").c_str());
      titles.push_back(listed);
    } else if (!titles.empty() && line.find("Aspect ratio: ") != std::string::npos) {
      titles.back().aspect = field(line, "Aspect ratio: ");
      titles.back().width = std::atoi(field(line, "Width: ").c_str());
      titles.back().height = std::atoi(field(line, "Height: ").c_str());
      titles.back().format = field(line, "Format: ");
      titles.back().fps = field(line, "FPS: ");
    } else if (!titles.empty() && line.rfind("\tAudio: ", 0) == 0 && titles.back().audio.empty()) {
      titles.back().audio = field(line, "Format: ");
    } else if (!titles.empty() && line.find("Chapter: ") != std::string::npos) {
      titles.back().chapters.push_back(Clock(field(line, "Length: ")));
    }
  }
  return titles;
}

}  // namespace kestrel::testing
