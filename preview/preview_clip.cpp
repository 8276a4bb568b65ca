#include "preview/preview_clip.h"

#include <cstring>
#include <optional>

#include "core/text.h"
#include "dvdvr/program_stream.h"
#include "platform/files.h"
#include "platform/process.h"
#include "preview/frame_grabber.h"

namespace kestrel {
namespace {

constexpr std::string_view kMessageClipWriteFailed = "作業用ファイルの書き込みでエラーが発生しました（プレビュー）.";
constexpr std::string_view kMessageNoPreviewData = "プレビューデータが作成できません（プレビュー）.";

std::string ClipCreateFailedMessage(std::string_view clipPath) {
  std::string text = "作業用ファイル\"";
  text += clipPath;
  text += "\"が作成できません（プレビュー）.";
  return text;
}

// Creates TMP1.MPG, or TMP2.MPG when TMP1.MPG cannot be created (another
// program holds it open); `path` receives the name tried last.
platform::FileHandle CreateClipFile(const std::string& workFolder, std::string& path) {
  path = workFolder + std::string(kClipFileName);
  platform::FileHandle handle = platform::RawOpen(path.c_str(), "wb");
  if (handle != platform::kInvalidHandle) return handle;
  path = workFolder + std::string(kSecondClipFileName);
  return platform::RawOpen(path.c_str(), "wb");
}

}  // namespace

int PlayTimeVobuCount(int32_t playTimeIndex) {
  if (playTimeIndex < 0 || playTimeIndex >= static_cast<int32_t>(kPlayTimeVobus.size())) {
    playTimeIndex = kDefaultPlayTimeIndex;
  }
  return kPlayTimeVobus[static_cast<size_t>(playTimeIndex)];
}

int WritePreviewClip(platform::UserInterface& ui, const InputFileSet& set, const std::string& workFolder,
                     int32_t playTimeIndex, PreviewClipState& clip, FilePosition position, bool oneVobu) {
  const int wanted = oneVobu ? 1 : PlayTimeVobuCount(playTimeIndex);
  // The pieces of a disc image are read on as one file, not as following files.
  bool followingFile = !set.fromUdfImage && position.file >= 0 && position.file + 1 < set.fileCount;
  platform::FileHandle input = platform::kInvalidHandle;
  switch (OpenPreviewInput(ui, set, position, input)) {
    case PreviewInputOpen::OpenFailed: return kClipInputOpenFailed;
    case PreviewInputOpen::SeekFailed: return kClipSeekFailed;
    case PreviewInputOpen::Opened: break;
  }
  std::string clipPath;
  const platform::FileHandle output = CreateClipFile(workFolder, clipPath);
  if (output == platform::kInvalidHandle) {
    platform::ShowError(ui, ClipCreateFailedMessage(clipPath));
    platform::RawClose(input);
    return kClipCreateFailed;
  }
  clip.clipPath = clipPath;

  if (!clip.window) clip.window = std::make_unique<uint8_t[]>(PreviewClipState::kWindowBytes);
  uint8_t* window = clip.window.get();
  size_t filled = 0;
  int written = 0;  // VOBUs copied (or, after a failed write, meant to be)
  std::optional<uint32_t> lastScr;  // of the last VOBU start met
  bool finish = false;
  int piece = position.file;
  uint64_t pieceByte = static_cast<uint64_t>(position.sector) * kSectorBytes;  // where the next read begins
  for (;;) {
    const size_t room = PreviewClipState::kWindowBytes - filled;
    const size_t got = ReadThroughPieces(set, input, piece, pieceByte, window + filled, room);
    filled += got;
    if (got < room) {
      finish = true;
      if (followingFile) {
        followingFile = false;
        filled = ReadOnIntoFollowingFile(set, position.file, window, filled, PreviewClipState::kWindowBytes);
      }
    }

    // One scan of the window: the first VOBU start begins the copy, every
    // later one ends a whole VOBU.
    const size_t sectors = filled / kSectorBytes;
    std::optional<size_t> copyStart;
    std::optional<size_t> copyEnd;
    for (size_t i = 0; i < sectors; ++i) {
      if (!IsVobuStart(window + i * kSectorBytes)) continue;
      // The next recording's clock starts again: a clip across that break
      // has time stamps that go back, which players refuse. It ends there.
      const uint32_t scr = ReadPackScr(window + i * kSectorBytes);
      const bool recordingBreak = lastScr && scr < *lastScr;
      lastScr = scr;
      if (!copyStart) {
        copyStart = i;
        continue;
      }
      // The VOBU up to here is whole, the one the break ends included.
      copyEnd = i;
      if (++written >= wanted || recordingBreak) {
        finish = true;
        break;
      }
    }
    if (!copyStart) break;
    if (!copyEnd) {
      // A VOBU longer than the window ends the clip unless the input ended in it.
      if (!finish) break;
      copyEnd = sectors;
      ++written;
    }
    const size_t bytes = (*copyEnd - *copyStart) * kSectorBytes;
    if (platform::RawWrite(window + *copyStart * kSectorBytes, 1, bytes, output) != bytes) {
      platform::ShowError(ui, kMessageClipWriteFailed);
      break;
    }
    if (finish) break;
    const size_t rest = *copyEnd * kSectorBytes;
    std::memmove(window, window + rest, filled - rest);
    filled -= rest;
  }

  platform::RawClose(input);
  platform::RawClose(output);
  if (written == 0) platform::ShowError(ui, kMessageNoPreviewData);
  return kClipWritten;
}

int PlayPreview(platform::UserInterface& ui, const InputFileSet& set, const ConversionSettings& settings,
                const ProgramPaths& paths, PreviewClipState& clip, int32_t cutPoint, bool pointHasPicture,
                bool oneVobu) {
  if (pointHasPicture && set.fileCount > 0 && set.totalSectors > 0) {
    const int written = WritePreviewClip(ui, set, paths.workFolder, settings.playTimeIndex, clip,
                                         MapAbsoluteSector(set, cutPoint), oneVobu);
    if (written != kClipWritten) return written;
  }
  const std::vector<std::string> command = BuildPlayerCommand(PathText(settings.playerPath), clip.clipPath);
  if (command.empty() || !platform::SpawnDetached(command)) return kPlayerNotStarted;
  return 0;
}

}  // namespace kestrel
