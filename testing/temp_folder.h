// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
#pragma once

#include <string>

namespace kestrel::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // The folder's path, ending in '/'.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Writes `bytes` to `path` (creating or truncating); false on failure.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t size);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty on failure.
std::string ReadWholeFile(const std::string& path);

// Where the shared test data folder is (KESTREL_SHARED_DATA), and where the
// built tools are (KESTREL_TOOL_DIR); both end in '/'.
std::string SharedDataFolder();
std::string ToolFolder();

// The full path of `name` in the shared test data folder, or empty when it is
// not there (a plain clone has no shared data beside it).
std::string SharedDataFile(const std::string& name);
// True where the shared data must be present (KESTREL_REQUIRE_SHARED_DATA set,
// as CI does): there a missing file fails the test instead of skipping it.
bool SharedDataRequired();

}  // namespace kestrel::testing

// Declares `variable` as the path of the shared data file `name`; skips the
// test with a message naming the missing file when it is absent (fails
// instead where the shared data is required).
#define KESTREL_SHARED_DATA_FILE_OR_SKIP(variable, name)                                        \
  const std::string variable = ::kestrel::testing::SharedDataFile(name);                      \
  if (variable.empty()) {                                                                     \
    if (::kestrel::testing::SharedDataRequired()) {                                           \
      FAIL() << "shared test data " << ::kestrel::testing::SharedDataFolder() << (name)       \
             << " is missing";                                                                \
    }                                                                                         \
    GTEST_SKIP() << "shared test data " << ::kestrel::testing::SharedDataFolder() << (name)   \
                 << " is missing (set KESTREL_SHARED_DATA to the folder that holds it)";      \
  }

namespace kestrel::testing {

}  // namespace kestrel::testing
