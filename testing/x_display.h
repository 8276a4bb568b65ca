// A private X display for tests that drive real windows: an Xvfb server on
// a display number of its own (so tests running side by side never share
// one), programs started on it, input through xdotool, and screenshots to
// PNG files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::testing {

// A program started in the background; it is ended (SIGTERM, then SIGKILL)
// when the object goes away while it still runs.
class BackgroundProcess {
 public:
  // `environment` entries ("NAME=value") replace or add to ours; the
  // standard output and error go to `logPath` when it is given.
  BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& logPath = {}, const std::string& workingFolder = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status once it ended by itself within `timeout` (a signal that
  // ended it counts as 128 + signal); nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class XDisplay {
 public:
  // Which of the programs the display needs (Xvfb, xdotool, import) is not
  // installed; nullopt when all are.
  static std::optional<std::string> MissingTool();

  explicit XDisplay(int width = 1024, int height = 768);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Ready() const { return !name_.empty(); }
  // The display's name (":12").
  const std::string& Name() const { return name_; }
  // What a program started on this display gets in its environment.
  std::vector<std::string> Environment() const;

  // Runs a program on this display to its end; its exit status (-1 when it
  // could not run), its standard output in `output` when given.
  int Run(std::vector<std::string> argv, std::string* output = nullptr) const;
  int XDoTool(std::vector<std::string> arguments, std::string* output = nullptr) const;

  // The id of a visible window whose title matches the regular expression
  // `title` (the newest when there are several), once one shows within
  // `timeout`.
  std::optional<std::string> WaitForWindow(const std::string& title,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until no visible window's title matches.
  bool WaitForWindowGone(const std::string& title,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Every visible window with the title's match, oldest first.
  std::vector<std::string> Windows(const std::string& title) const;

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> WindowGeometry(const std::string& window) const;

  // Key presses ("Return", "ctrl+a") and typed text, as the keyboard
  // sends them, after `window` was given the focus.
  bool Key(const std::string& window, const std::string& keys) const;
  bool Type(const std::string& window, const std::string& text) const;
  // A click of the left button at (x, y) inside `window`.
  bool Click(const std::string& window, int x, int y) const;

  // Saves a picture of `window` ("root" for the whole screen) as PNG.
  bool Screenshot(const std::string& window, const std::string& pngPath) const;

 private:
  void StartServer(int width, int height);
  std::unique_ptr<BackgroundProcess> server_;
  std::string name_;
};

}  // namespace kestrel::testing
