#include "core/dialog_values.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "platform/files.h"

namespace kestrel {
namespace {

std::string Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

// A stored choice outside its group shows as the group's last button.
int ChoiceOf(int32_t value, int last) { return value >= 0 && value < last ? value : last; }


}  // namespace

int32_t ReadDecimal(std::string_view text, size_t limit) {
  if (text.size() > limit) text = text.substr(0, limit);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

bool ChapterIntervalAccepted(int32_t seconds) {
  return seconds >= kShortestChapterInterval && seconds <= kLongestChapterInterval;
}

DialogValues ShowSettings(ConversionSettings& s) {
  DialogValues v;
  v.inputPath = PathText(s.inputPath);
  v.outputFolder = PathText(s.outputFolder);
  if (s.trimEnabled == 1) {
    v.trimChecked = true;
    v.trimControlsEnabled = true;
    v.chapterInheritEnabled = false;
    if (s.chapterMode == 0) s.chapterMode = 2;
  }
  v.trimStartText = Decimal(s.trimStartSector);
  v.trimEndText = Decimal(s.trimEndSector);
  v.followingFilesChecked = s.readFollowingFiles != 0;
  v.discImageChecked = s.fromDiscImage != 0;
  v.titleChoice = s.multipleTitles == 0 ? 0 : 1;
  v.playbackChoice = ChoiceOf(s.playbackMode, 3);
  v.chapterChoice = ChoiceOf(s.chapterMode, 2);
  v.chapterIntervalText = Decimal(s.chapterInterval);
  v.aspectChoice = s.wideAspect == 0 ? 0 : 1;
  v.resolutionChoice = ChoiceOf(s.resolution, 2);
  v.audioChoice = ChoiceOf(s.audioFormat, 2);
  v.chapterIntervalEnabled = v.chapterChoice == 1;
  return v;
}

bool OutputFolderFits(std::string_view folder) {
  const bool separator = !folder.empty() && folder.back() == platform::kPathSeparator;
  return folder.size() + (separator ? 0 : 1) < kPathBytes;
}

int CollectValues(const DialogValues& v, ConversionSettings& s) {
  // A path that does not fit its field is refused whole, never cut: a cut
  // one names another file or folder (a parent folder, for a cut output
  // folder). The field keeps what it held.
  int refused = kValuesTaken;
  if (!PathFits(v.inputPath)) {
    refused = kInputPathTooLong;
  } else {
    SetPath(s.inputPath, v.inputPath);
  }
  if (!OutputFolderFits(v.outputFolder)) {
    if (refused == kValuesTaken) refused = kOutputFolderTooLong;
  } else {
    SetPath(s.outputFolder, v.outputFolder);
  }
  if (v.trimChecked) {
    s.trimEnabled = 1;
    s.trimStartSector = ReadDecimal(v.trimStartText);
    s.trimEndSector = ReadDecimal(v.trimEndText);
  } else {
    s.trimEnabled = 0;
  }
  s.readFollowingFiles = v.followingFilesChecked ? 1 : 0;
  s.fromDiscImage = v.discImageChecked ? 1 : 0;
  s.multipleTitles = v.titleChoice == 0 ? 0 : 1;
  s.playbackMode = v.playbackChoice >= 0 && v.playbackChoice < 3 ? v.playbackChoice : 3;
  s.chapterMode = v.chapterChoice >= 0 && v.chapterChoice < 2 ? v.chapterChoice : 2;
  s.wideAspect = v.aspectChoice == 0 ? 0 : 1;
  s.resolution = v.resolutionChoice >= 0 && v.resolutionChoice < 2 ? v.resolutionChoice : 2;
  s.audioFormat = v.audioChoice >= 0 && v.audioChoice < 2 ? v.audioChoice : 2;
  if (s.chapterMode != 1) return refused;
  const int32_t seconds = ReadDecimal(v.chapterIntervalText);
  if (!ChapterIntervalAccepted(seconds)) return refused == kValuesTaken ? kChapterIntervalRefusedResult : refused;
  s.chapterInterval = seconds;
  return refused;
}

std::string_view RefusalMessage(int result) {
  switch (result) {
    case kChapterIntervalRefusedResult: return kChapterIntervalRefused;
    case kInputPathTooLong: return kMessageInputPathTooLong;
    case kOutputFolderTooLong: return kMessageOutputFolderTooLong;
    default: return {};
  }
}

void ToggleCutting(ConversionSettings& s, DialogValues& v) {
  // A stored value other than 0 and 1 showed an unchecked box: a click checks it.
  s.trimEnabled = s.trimEnabled == 1 ? 0 : 1;
  v.trimChecked = s.trimEnabled == 1;
  v.trimControlsEnabled = v.trimChecked;
  if (v.trimChecked) {
    if (v.chapterChoice == 0) ChooseChapters(v, 2);
    v.chapterInheritEnabled = false;
  } else {
    v.chapterInheritEnabled = true;
  }
}

void ChooseChapters(DialogValues& v, int chapterChoice) {
  v.chapterChoice = chapterChoice;
  v.chapterIntervalEnabled = chapterChoice == 1;
}

int TakeSettingsAsDialog(ConversionSettings& settings) {
  return CollectValues(ShowSettings(settings), settings);
}

}  // namespace kestrel
