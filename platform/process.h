// Starting other programs: the preview player and the desktop's handler for
// the help document. Programs are started from an argument vector, never
// through a shell, so nothing inside a path can change what runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// Whether `path` names a regular file (after links) that this process may run.
bool IsExecutableFile(const std::string& path);

// Starts argv[0] (a path, or a name looked up on PATH) with the arguments
// argv[1...], detached: it runs in a session of its own with standard input
// from /dev/null, is never waited for, and leaves no zombie behind. True when
// the program was started.
bool SpawnDetached(const std::vector<std::string>& argv);

// Starts argv[0] (a path, or a name looked up on PATH) with the arguments
// argv[1...] and waits for its end. It shares the standard output and error,
// reads standard input from /dev/null, and is in this program's process
// group (a Ctrl-C at the terminal reaches it too). Its exit status, or -1
// when it could not be started or a signal ended it.
int RunProgramAndWait(const std::vector<std::string>& argv);

// The same, asking `stopRequested` every few hundredths of a second while
// the program runs: once it says yes, the program is ended (a termination
// request, and a kill when it has not ended within two seconds), waited for,
// and kProgramStopped comes back.
inline constexpr int kProgramStopped = -2;
int RunProgramAndWait(const std::vector<std::string>& argv, const std::function<bool()>& stopRequested);

// Full path of the executable regular file `name` in the folders of PATH
// (absolute entries only), or `name` itself when it holds a '/' and names an
// executable file. Empty when there is none.
std::string FindProgramOnPath(std::string_view name);

// Whether a process of number `pid` exists (of any user).
bool ProcessExists(int pid);

// The default player: the desktop's own opener, xdg-open.
std::string DefaultPlayerPath();

// Opens a document (the help file) with the desktop's default program.
bool OpenWithDesktop(const std::string& path);

}  // namespace kestrel::platform
