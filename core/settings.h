// ConversionSettings: every choice the user makes for a conversion, and the
// settings file that keeps them between runs (14-byte header + 844-byte
// little-endian block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Paths live in 260-byte fields (at most 259 bytes and a terminator), because
// the settings file stores them so.
inline constexpr size_t kPathBytes = 260;
using PathBuffer = std::array<char, kPathBytes>;

// Copies `text` into `buffer` with a terminator; false (buffer cleared) when
// it does not fit.
bool SetPath(PathBuffer& buffer, std::string_view text);
inline std::string_view PathText(const PathBuffer& buffer) {
  size_t n = 0;
  while (n < buffer.size() && buffer[n] != '\0') ++n;
  return std::string_view(buffer.data(), n);
}

// The region mask of a volume for players of region 2 (Japan) alone, as the
// recorders' own region; 0 permits every region.
inline constexpr uint8_t kProhibitedRegionsAllButRegion2 = 0xFD;
inline constexpr int kRegionCount = 8;

struct ConversionSettings {
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  PathBuffer inputPath{};      // VRO file, first piece of a split VRO, or disc image piece
  PathBuffer outputFolder{};   // folder that receives the DVD-Video files
  PathBuffer playerPath{};     // external player for preview clips
  int32_t playTimeIndex = 5;   // 0 = 0.5 s, n = n seconds (1..20)
  int32_t trimEnabled = 0;     // 1 = convert only the cut range
  int32_t trimStartSector = 0; // one end of the cut range (absolute sector)
  int32_t trimEndSector = 0;   // the other end
  int32_t readFollowingFiles = 0;
  int32_t fromDiscImage = 0;
  int32_t multipleTitles = 0;  // 0 = one title, 1 = several
  int32_t playbackMode = 0;    // 0 next, 1 endless, 2 stop, 3 repeat
  int32_t chapterMode = 0;     // 0 inherit, 1 interval, 2 none
  int32_t chapterInterval = 180;  // seconds, 30..600
  int32_t wideAspect = 0;      // 0 = 4:3, 1 = 16:9
  int32_t resolution = 2;      // 0 D1, 1 Half D1, 2 auto
  int32_t audioFormat = 0;     // 0 AC-3 2ch, 1 LPCM, 2 MPEG-1
  int32_t reserved2 = 0;
  // Not kept in the settings file: chosen for one run (kestrel-cli --regions).
  // The players' regions the volume prohibits, bit r - 1 for region r.
  uint8_t prohibitedRegions = kProhibitedRegionsAllButRegion2;
  // Not kept in the settings file either (kestrel-cli --programs): the
  // recorder's programs to convert, by number in ascending order; empty for
  // the whole recording.
  std::vector<int32_t> programs;
};

// Values of ConversionSettings::playbackMode: what a player does when a
// title ends.
inline constexpr int32_t kPlaybackNextTitle = 0;  // the next title; stop after the last
inline constexpr int32_t kPlaybackEndless = 1;    // the next title; after the last, the first again
inline constexpr int32_t kPlaybackStop = 2;       // stop after each title
inline constexpr int32_t kPlaybackRepeatTitle = 3;  // the same title again
// Back to the volume's title menu (only with a menu: `convert --menu`); the
// desktop program never chooses it.
inline constexpr int32_t kPlaybackReturnToMenu = 4;

// Whether the volume takes its chapters from the recording's VR_MANGR.IFO:
// chapters "inherit", and no cut range (whose start would not match the
// recording's entry points).
constexpr bool ChaptersInherited(const ConversionSettings& s) { return s.chapterMode == 0 && s.trimEnabled == 0; }

// Whether the settings hold a cut range that was chosen: both ends on
// sector 0 are the defaults, what a file holds when cutting was switched on
// but no range was ever taken from the cut range dialog. (The first VOBU
// alone is still a range: any end sector inside it chooses it.)
constexpr bool CutRangeChosen(const ConversionSettings& s) { return s.trimStartSector != 0 || s.trimEndSector != 0; }

// Values of ConversionSettings::audioFormat: the audio coding the volume
// declares.
inline constexpr int32_t kAudioAc3Stereo = 0;  // Dolby AC-3, 2 channels
inline constexpr int32_t kAudioLpcm = 1;       // linear PCM
inline constexpr int32_t kAudioMpeg1 = 2;      // MPEG-1 audio

// Byte layout of the settings block.
namespace settings_block {
inline constexpr size_t kReserved0 = 0;
inline constexpr size_t kReserved1 = 4;
inline constexpr size_t kInputPath = 8;
inline constexpr size_t kOutputFolder = 268;
inline constexpr size_t kPlayerPath = 528;
inline constexpr size_t kPlayTimeIndex = 788;
inline constexpr size_t kTrimEnabled = 792;
inline constexpr size_t kTrimStartSector = 796;
inline constexpr size_t kTrimEndSector = 800;
inline constexpr size_t kReadFollowingFiles = 804;
inline constexpr size_t kFromDiscImage = 808;
inline constexpr size_t kMultipleTitles = 812;
inline constexpr size_t kPlaybackMode = 816;
inline constexpr size_t kChapterMode = 820;
inline constexpr size_t kChapterInterval = 824;
inline constexpr size_t kWideAspect = 828;
inline constexpr size_t kResolution = 832;
inline constexpr size_t kAudioFormat = 836;
inline constexpr size_t kReserved2 = 840;
inline constexpr size_t kSize = 844;
}  // namespace settings_block

using SettingsBlock = std::array<uint8_t, settings_block::kSize>;

// Settings file: header "KESTREL%04XHST" of the version code, then the block.
inline constexpr int kSettingsVersion = 370;
inline constexpr std::string_view kSettingsHeader = "KESTREL0172HST";
inline constexpr size_t kSettingsFileSize = 14 + settings_block::kSize;

void EncodeSettings(const ConversionSettings& settings, SettingsBlock& block);
void DecodeSettings(const SettingsBlock& block, ConversionSettings& settings);

// Where the program's files are, formed once at start-up.
struct ProgramPaths {
  std::string programFolder;  // folder of the executable, ending in the separator
  std::string settingsFile;   // the settings file's full path
  std::string workFolder;     // where the work files and the clips go, ending in the separator
};

// Settings file path for an executable path: a final ".EXE" (any case, path
// longer than four characters) becomes ".DAT"; any other name gets ".DAT"
// appended, so it never equals the executable's own path.
std::string SettingsFileForExecutable(std::string_view executablePath);
// The program's paths for the running executable, with the writable fallbacks.
ProgramPaths DiscoverProgramPaths();

// The defaults: empty input, "<home>/VIDEO_TS/" output folder, the desktop's
// default player, one title, next-title playback, inherited chapters with 180
// seconds in the interval, 4:3, auto-detect, AC-3, 5 seconds of play time.
ConversionSettings DefaultSettings(const ProgramPaths& paths);

// Sets the defaults, then takes what the settings file holds. Reports nothing.
void LoadSettings(ConversionSettings& settings, const ProgramPaths& paths);
// Writes the settings file; a failed write never leaves a damaged file behind
// (the previous good file stays). Returns true when the file was written.
bool SaveSettings(const ConversionSettings& settings, const ProgramPaths& paths);

}  // namespace kestrel
