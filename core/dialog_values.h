// The main dialog's controls as plain values, and the rules that move
// ConversionSettings into them and back: the desktop dialog moves these
// values in and out of its widgets, and the command line takes a settings
// file through the same rules (as if the file had been shown and collected).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace kestrel {

// One value per control: text of the edits, checks of the boxes, and for
// each radio group the index of its checked button (0 = the group's first).
struct DialogValues {
  std::string inputPath;
  std::string outputFolder;
  bool trimChecked = false;
  std::string trimStartText;
  std::string trimEndText;
  bool followingFilesChecked = false;
  bool discImageChecked = false;
  int titleChoice = 0;       // one title, several titles
  int playbackChoice = 0;    // next, endless, stop, repeat
  int chapterChoice = 0;     // inherit, interval, none
  std::string chapterIntervalText;
  int aspectChoice = 0;      // 4:3, 16:9
  int resolutionChoice = 0;  // D1, Half D1, auto
  int audioChoice = 0;       // AC-3 2ch, LPCM, MPEG-1
  // Enabled states that follow from the choices.
  bool trimControlsEnabled = false;  // both sector edits and the range button
  bool chapterInheritEnabled = true;
  bool chapterIntervalEnabled = false;
};

inline constexpr int32_t kShortestChapterInterval = 30;
inline constexpr int32_t kLongestChapterInterval = 600;
inline constexpr size_t kNumberTextLimit = 255;  // characters read from a number edit

inline constexpr const char* kChapterIntervalRefused =
    "チャプター設定が正しくありません（間隔の有効値：30～600秒）.";
inline constexpr const char* kMessageInputPathTooLong = "入力ファイルのパスが長すぎます（259バイトまで）.";
inline constexpr const char* kMessageOutputFolderTooLong = "出力先フォルダのパスが長すぎます（259バイトまで）.";
// Execute with cutting on and no cut range chosen (CutRangeChosen): nothing
// is converted, rather than the first VOBU alone.
inline constexpr const char* kMessageCutRangeNotChosen =
    "切り出し範囲が指定されていません.\n「範囲指定...」で範囲を選ぶか、「切り出し有効」のチェックを外してください.";

// Results of CollectValues: everything taken, or the first value refused.
inline constexpr int kValuesTaken = 0;
inline constexpr int kChapterIntervalRefusedResult = 1;
inline constexpr int kInputPathTooLong = 2;
inline constexpr int kOutputFolderTooLong = 3;
// The message that says why, for a result other than kValuesTaken.
std::string_view RefusalMessage(int result);

// Whether a path fits its 260-byte field whole (at most 259 bytes).
inline bool PathFits(std::string_view path) { return path.size() < kPathBytes; }
// Whether an output folder fits with the separator the conversion adds.
bool OutputFolderFits(std::string_view folder);

// Reads a decimal number as the dialog does: leading white space, one
// optional sign, digits up to the first other character (at most the first
// `limit` characters are looked at); no digits read as 0. Values beyond the
// 32-bit range stop at its ends.
int32_t ReadDecimal(std::string_view text, size_t limit = kNumberTextLimit);
bool ChapterIntervalAccepted(int32_t seconds);

// Settings to controls, as the dialog's set-up fills them. With cutting on,
// an inherit choice moves to "no chapters" in the settings as well.
DialogValues ShowSettings(ConversionSettings& settings);

// Controls to settings (CollectSettings without its message): kValuesTaken
// when every value was taken; otherwise the first refusal: a path too long
// for its field (the field keeps its stored path), or the chapter interval
// (it keeps its stored value). Everything else has been taken.
int CollectValues(const DialogValues& values, ConversionSettings& settings);

// The cutting box was clicked: `trimEnabled` flips, the sector edits and the
// range button follow it, an inherit choice moves to "no chapters", and the
// inherit choice is disabled while cutting is on.
void ToggleCutting(ConversionSettings& settings, DialogValues& values);

// A chapter choice was clicked: the interval edit follows it.
void ChooseChapters(DialogValues& values, int chapterChoice);

// A settings file's values as the dialog would take them: shown, then
// collected. Returns CollectValues' result.
int TakeSettingsAsDialog(ConversionSettings& settings);

}  // namespace kestrel
