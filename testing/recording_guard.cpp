#include "testing/recording_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

bool IsManagementName(std::string_view name) {
  return SameIgnoringCase(name, "VR_MANGR.IFO") || SameIgnoringCase(name, "VR_MANGR.BUP");
}

// *.VRO, *.VR1 to *.VR9, *.I01 to *.I09.
bool IsRecordingName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  if (SameIgnoringCase(ext, "VRO")) return true;
  if (SameIgnoringCase(ext.substr(0, 2), "VR") && ext[2] >= '1' && ext[2] <= '9') return true;
  return Lower(ext[0]) == 'i' && ext[1] == '0' && ext[2] >= '1' && ext[2] <= '9';
}

bool HoldsProgramStream(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char start[4] = {};
  const bool pack = std::fread(start, 1, 4, f) == 4 && start[0] == 0 && start[1] == 0 && start[2] == 1 &&
                    start[3] == 0xBA;
  std::fclose(f);
  return pack;
}

// 64-bit checksum of a whole file, eight bytes at a time; empty when it
// cannot be read.
std::optional<uint64_t> Checksum(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  uint64_t sum = 0xCBF29CE484222325ull;
  std::vector<unsigned char> buffer(1 << 20);
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    size_t i = 0;
    for (; i + 8 <= got; i += 8) {
      uint64_t word;
      std::memcpy(&word, buffer.data() + i, 8);
      sum = (sum ^ word) * 0x100000001B3ull;
      sum ^= sum >> 29;
    }
    for (; i < got; ++i) sum = (sum ^ buffer[i]) * 0x100000001B3ull;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return sum;
}

// The name of the following piece: the last character 1 to 8 raised by one.
std::optional<std::string> Following(const std::string& path) {
  if (path.empty() || path.back() < '1' || path.back() > '8') return std::nullopt;
  std::string next = path;
  next.back() = static_cast<char>(next.back() + 1);
  return next;
}

}  // namespace

void RecordingGuard::Add(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  for (const File& f : files_) {
    if (f.path == path) return;
  }
  const std::optional<uint64_t> sum = Checksum(path);
  if (!sum) return;
  files_.push_back(File{path, fs::file_size(path, ec), *sum});
}

void RecordingGuard::AddRecording(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  for (std::optional<std::string> piece = path; piece && fs::is_regular_file(*piece, ec); piece = Following(*piece)) {
    Add(*piece);
  }
  const fs::path folder = fs::path(path).parent_path();
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    if (IsManagementName(entry.path().filename().string())) Add(entry.path().string());
  }
}

void RecordingGuard::AddCommandWords(const std::vector<std::string>& words) {
  std::error_code ec;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (fs::is_directory(word, ec)) {
      for (const auto& entry : fs::directory_iterator(word, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsRecordingName(name) || IsManagementName(name)) Add(entry.path().string());
      }
    } else if (fs::is_regular_file(word, ec) &&
               (IsRecordingName(fs::path(word).filename().string()) || HoldsProgramStream(word))) {
      AddRecording(word);
    }
  }
}

std::string RecordingGuard::Changes() const {
  std::string changes;
  std::error_code ec;
  for (const File& f : files_) {
    if (!fs::is_regular_file(f.path, ec)) {
      changes += f.path + " is gone\n";
    } else if (fs::file_size(f.path, ec) != f.size || Checksum(f.path) != f.checksum) {
      changes += f.path + " changed\n";
    }
  }
  return changes;
}

}  // namespace kestrel::testing
