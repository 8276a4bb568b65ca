#include "core/settings.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/byte_order.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kestrel {
namespace {

namespace sb = settings_block;

// Where a program without a known executable path keeps its settings.
constexpr std::string_view kFallbackSettingsName = "kestrel.DAT";
constexpr std::string_view kDefaultOutputFolderName = "VIDEO_TS/";
constexpr std::string_view kTemporarySuffix = ".new";

static_assert(kSettingsHeader.size() == 14);

// The header is "KESTREL%04XHST" of the version code: four upper-case
// hexadecimal digits after "KESTREL".
constexpr bool HeaderCarriesTheVersion() {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    const int digit = (kSettingsVersion >> (4 * (3 - i))) & 0xF;
    if (kSettingsHeader[7 + i] != kDigits[digit]) return false;
  }
  return kSettingsHeader.substr(0, 7) == "KESTREL" && kSettingsHeader.substr(11) == "HST";
}
static_assert(HeaderCarriesTheVersion());
static_assert(kSettingsFileSize == 858);
static_assert(sb::kPlayerPath + kPathBytes == sb::kPlayTimeIndex);
static_assert(sb::kReserved2 + 4 == sb::kSize);

// Start offsets of the block's fields in order, and the block's end: a short
// block is taken only up to the end of its last whole field.
constexpr size_t kFieldStarts[] = {
    sb::kReserved0,     sb::kReserved1,         sb::kInputPath,       sb::kOutputFolder,
    sb::kPlayerPath,    sb::kPlayTimeIndex,     sb::kTrimEnabled,     sb::kTrimStartSector,
    sb::kTrimEndSector, sb::kReadFollowingFiles, sb::kFromDiscImage,  sb::kMultipleTitles,
    sb::kPlaybackMode,  sb::kChapterMode,       sb::kChapterInterval, sb::kWideAspect,
    sb::kResolution,    sb::kAudioFormat,       sb::kReserved2,       sb::kSize,
};

size_t WholeFieldsIn(size_t bytes) {
  size_t end = 0;
  for (size_t start : kFieldStarts) {
    if (start <= bytes) end = start;
  }
  return end;
}

void PutInt(SettingsBlock& block, size_t offset, int32_t value) {
  PutLE32(block.data() + offset, static_cast<uint32_t>(value));
}
int32_t GetInt(const SettingsBlock& block, size_t offset) {
  return static_cast<int32_t>(GetLE32(block.data() + offset));
}
void PutText(SettingsBlock& block, size_t offset, const PathBuffer& text) {
  std::memcpy(block.data() + offset, text.data(), kPathBytes);
}
// The stored bytes, with the field's last byte forced to a terminator so the
// buffer always ends its text inside the field.
void GetText(const SettingsBlock& block, size_t offset, PathBuffer& text) {
  std::memcpy(text.data(), block.data() + offset, kPathBytes);
  text[kPathBytes - 1] = '\0';
}

}  // namespace

bool SetPath(PathBuffer& buffer, std::string_view text) {
  buffer.fill('\0');
  if (text.size() >= buffer.size() || text.find('\0') != std::string_view::npos) return false;
  std::copy(text.begin(), text.end(), buffer.begin());
  return true;
}

void EncodeSettings(const ConversionSettings& settings, SettingsBlock& block) {
  block.fill(0);
  PutInt(block, sb::kReserved0, 0);
  PutInt(block, sb::kReserved1, 0);
  PutText(block, sb::kInputPath, settings.inputPath);
  PutText(block, sb::kOutputFolder, settings.outputFolder);
  PutText(block, sb::kPlayerPath, settings.playerPath);
  PutInt(block, sb::kPlayTimeIndex, settings.playTimeIndex);
  PutInt(block, sb::kTrimEnabled, settings.trimEnabled);
  PutInt(block, sb::kTrimStartSector, settings.trimStartSector);
  PutInt(block, sb::kTrimEndSector, settings.trimEndSector);
  PutInt(block, sb::kReadFollowingFiles, settings.readFollowingFiles);
  PutInt(block, sb::kFromDiscImage, settings.fromDiscImage);
  PutInt(block, sb::kMultipleTitles, settings.multipleTitles);
  PutInt(block, sb::kPlaybackMode, settings.playbackMode);
  PutInt(block, sb::kChapterMode, settings.chapterMode);
  PutInt(block, sb::kChapterInterval, settings.chapterInterval);
  PutInt(block, sb::kWideAspect, settings.wideAspect);
  PutInt(block, sb::kResolution, settings.resolution);
  PutInt(block, sb::kAudioFormat, settings.audioFormat);
  PutInt(block, sb::kReserved2, 0);
}

void DecodeSettings(const SettingsBlock& block, ConversionSettings& settings) {
  // The reserved words carry nothing and are not read.
  settings.reserved0 = 0;
  settings.reserved1 = 0;
  GetText(block, sb::kInputPath, settings.inputPath);
  GetText(block, sb::kOutputFolder, settings.outputFolder);
  GetText(block, sb::kPlayerPath, settings.playerPath);
  settings.playTimeIndex = GetInt(block, sb::kPlayTimeIndex);
  settings.trimEnabled = GetInt(block, sb::kTrimEnabled);
  settings.trimStartSector = GetInt(block, sb::kTrimStartSector);
  settings.trimEndSector = GetInt(block, sb::kTrimEndSector);
  settings.readFollowingFiles = GetInt(block, sb::kReadFollowingFiles);
  settings.fromDiscImage = GetInt(block, sb::kFromDiscImage);
  settings.multipleTitles = GetInt(block, sb::kMultipleTitles);
  settings.playbackMode = GetInt(block, sb::kPlaybackMode);
  settings.chapterMode = GetInt(block, sb::kChapterMode);
  settings.chapterInterval = GetInt(block, sb::kChapterInterval);
  settings.wideAspect = GetInt(block, sb::kWideAspect);
  settings.resolution = GetInt(block, sb::kResolution);
  settings.audioFormat = GetInt(block, sb::kAudioFormat);
  settings.reserved2 = 0;
}

std::string SettingsFileForExecutable(std::string_view executablePath) {
  constexpr std::string_view kExe = ".EXE";
  constexpr std::string_view kDat = ".DAT";
  std::string name(executablePath);
  if (name.size() > kExe.size() && EndsWithIgnoringCase(name, kExe)) name.resize(name.size() - kExe.size());
  name += kDat;
  return name;
}

ProgramPaths DiscoverProgramPaths() {
  ProgramPaths paths;
  paths.programFolder = platform::ProgramFolder();
  const std::string executable = platform::ExecutablePath();
  const std::string beside = executable.empty() ? std::string() : SettingsFileForExecutable(executable);
  if (!beside.empty() && !platform::IsInstalledProgramFolder(paths.programFolder) &&
      platform::FolderIsWritable(paths.programFolder.c_str())) {
    paths.settingsFile = beside;
  } else {
    const std::string_view name = beside.empty() ? kFallbackSettingsName : SplitPath(beside).name;
    paths.settingsFile = platform::SettingsFolder(paths.programFolder) + std::string(name);
  }
  paths.workFolder = platform::WorkFolder(paths.programFolder);
  return paths;
}

ConversionSettings DefaultSettings(const ProgramPaths& /*paths*/) {
  ConversionSettings settings;  // the member initialisers hold the numeric defaults
  std::string output = platform::HomeFolder();
  EnsureTrailingBackslash(output);
  output += kDefaultOutputFolderName;
  SetPath(settings.outputFolder, output);
  SetPath(settings.playerPath, platform::DefaultPlayerPath());
  return settings;
}

void LoadSettings(ConversionSettings& settings, const ProgramPaths& paths) {
  settings = DefaultSettings(paths);
  const char* file = paths.settingsFile.c_str();
  const platform::FileHandle handle = platform::RawOpen(file, "rb");
  if (handle == platform::kInvalidHandle) return;

  std::array<char, kSettingsHeader.size()> header{};
  const size_t headerBytes = platform::RawRead(header.data(), 1, header.size(), handle);
  if (headerBytes != header.size() || std::string_view(header.data(), header.size()) != kSettingsHeader) {
    platform::RawClose(handle);
    platform::DeleteFilePath(file);
    return;
  }

  SettingsBlock stored{};
  const size_t blockBytes = platform::RawRead(stored.data(), 1, stored.size(), handle);
  platform::RawClose(handle);
  if (blockBytes == stored.size()) {
    DecodeSettings(stored, settings);
    return;
  }
  // A short block: the fields that arrived whole replace the defaults, a
  // field cut in the middle keeps its default, and the file goes.
  SettingsBlock block;
  EncodeSettings(settings, block);
  const size_t keep = WholeFieldsIn(std::min(blockBytes, stored.size()));
  std::copy_n(stored.begin(), keep, block.begin());
  DecodeSettings(block, settings);
  platform::DeleteFilePath(file);
}

bool SaveSettings(const ConversionSettings& settings, const ProgramPaths& paths) {
  if (paths.settingsFile.empty()) return false;
  // A settings file that is a symbolic link (kept with the user's other
  // settings, say) is written where the link leads; the link stays.
  const std::optional<std::string> target = platform::FollowLinks(paths.settingsFile.c_str());
  if (!target) return false;
  // A read-only settings file is the user's choice to keep it as it is, and
  // so is a link to a device node or a FIFO (/dev/null keeps no settings):
  // only a regular file is ever replaced.
  const auto existing = platform::LookUpPath(target->c_str());
  if (existing && (!existing->IsRegularFile() || (existing->attributes & platform::kAttributeReadOnly) != 0 ||
                   !platform::MayWriteFile(target->c_str()))) {
    return false;
  }
  // The new contents go to a file beside the settings file, which replaces
  // the old one only once it is complete: a full disk or a failed write
  // leaves the previous good file in place.
  const std::string temporary = *target + std::string(kTemporarySuffix);
  const platform::FileHandle handle = platform::RawOpen(temporary.c_str(), "wb");
  if (handle == platform::kInvalidHandle) return false;

  SettingsBlock block;
  EncodeSettings(settings, block);
  bool written = platform::RawWrite(kSettingsHeader.data(), 1, kSettingsHeader.size(), handle) ==
                 kSettingsHeader.size();
  written = written && platform::RawWrite(block.data(), 1, block.size(), handle) == block.size();
  // On the disk before it replaces the old file, so that a crash right after
  // the rename cannot leave a short settings file.
  written = written && platform::RawSync(handle);
  platform::RawClose(handle);

  // The replacement keeps the permissions the file had.
  if (existing) written = written && platform::CopyPermissions(target->c_str(), temporary.c_str());
  if (written && platform::RenamePath(temporary.c_str(), target->c_str())) return true;
  platform::DeleteFilePath(temporary.c_str());
  return false;
}

}  // namespace kestrel
