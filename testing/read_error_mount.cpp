#include "testing/read_error_mount.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/temp_folder.h"

namespace kestrel::testing {

ReadErrorMount::ReadErrorMount(const std::string& backing, const std::string& failingName, uint64_t failFrom,
                               const std::string& mountPoint, double bytesPerSecond) {
  const std::string tool = ToolFolder() + "read-error-fs";
  if (::access(tool.c_str(), X_OK) != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) return;
  std::filesystem::create_directories(mountPoint);
  struct stat before {};
  if (::stat(mountPoint.c_str(), &before) != 0) return;
  const std::string offset = std::to_string(failFrom);
  const std::string rate = std::to_string(bytesPerSecond);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(tool.c_str(), tool.c_str(), backing.c_str(), failingName.c_str(), offset.c_str(), mountPoint.c_str(),
            rate.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Mounted once the mount point is another file system.
  for (int i = 0; i < 200 && pid_ > 0; ++i) {
    struct stat now {};
    if (::stat(mountPoint.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
      mounted_ = true;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ReadErrorMount::~ReadErrorMount() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // the mount goes with the program
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace kestrel::testing
