// Checksums of a recording's files, taken before a command or conversion
// runs and compared after it: whatever the program does, the recording it
// reads (its file and following pieces, disc image pieces, the recorder's
// VR_MANGR.IFO and VR_MANGR.BUP) is never written to or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::testing {

class RecordingGuard {
 public:
  // The recording at `path`: the file (if there is one) and its following
  // pieces, with the management files beside them.
  void AddRecording(const std::string& path);
  // The recordings among a command's words: every word that names a
  // recording file (a name of a recording or disc image piece, or a file
  // that holds an MPEG program stream) and, in every word that names a
  // folder, the recording files and management files there.
  void AddCommandWords(const std::vector<std::string>& words);
  // Empty when every file guarded is there with the same bytes; otherwise
  // a line for each one gone or changed.
  std::string Changes() const;

 private:
  struct File {
    std::string path;
    uint64_t size = 0;
    uint64_t checksum = 0;
  };
  void Add(const std::string& path);
  std::vector<File> files_;
};

}  // namespace kestrel::testing
