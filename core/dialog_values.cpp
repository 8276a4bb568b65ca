#include "core/dialog_values.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace kestrel {
namespace {

std::string Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

// A stored choice outside its group shows as the group's last button.
int ChoiceOf(int32_t value, int last) { return value >= 0 && value < last ? value : last; }

// A path edit's text as its 260-byte field takes it: at most 259 bytes, cut
// before a character that would not fit whole (UTF-8 continuation bytes are
// 10xxxxxx).
std::string Limited(const std::string& text) {
  if (text.size() < kPathBytes) return text;
  size_t n = kPathBytes - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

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

int CollectValues(const DialogValues& v, ConversionSettings& s) {
  SetPath(s.inputPath, Limited(v.inputPath));
  SetPath(s.outputFolder, Limited(v.outputFolder));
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
  if (s.chapterMode != 1) return 0;
  const int32_t seconds = ReadDecimal(v.chapterIntervalText);
  if (!ChapterIntervalAccepted(seconds)) return 1;
  s.chapterInterval = seconds;
  return 0;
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
