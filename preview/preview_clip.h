// Preview clips: whole VOBUs copied unchanged from a cut point into
// "TMP1.MPG" (or "TMP2.MPG" while TMP1.MPG is held open, by a player still
// showing it) in the work folder, and the external player started on the clip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "platform/ui.h"

namespace kestrel {

inline constexpr std::string_view kClipFileName = "TMP1.MPG";
inline constexpr std::string_view kSecondClipFileName = "TMP2.MPG";

// Clip length in VOBUs for each entry of the play time list (0.5 seconds,
// then 1 to 20 seconds): two VOBUs a second, one for half a second.
inline constexpr std::array<int, 21> kPlayTimeVobus = {1,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                                       22, 24, 26, 28, 30, 32, 34, 36, 38, 40};
inline constexpr int32_t kDefaultPlayTimeIndex = 5;  // 5 seconds, 10 VOBUs

// The clip length for `playTimeIndex`; an index outside the list (an edited
// settings file) gives the default of 5 seconds.
int PlayTimeVobuCount(int32_t playTimeIndex);

// Results of WritePreviewClip.
inline constexpr int kClipWritten = 0;          // a clip file was written (possibly with a warning)
inline constexpr int kClipInputOpenFailed = 1;  // the input could not be opened
inline constexpr int kClipSeekFailed = 2;       // the seek failed
inline constexpr int kClipCreateFailed = 3;     // neither clip file could be created
// Result of PlayPreview when the clip is there but the player did not start.
inline constexpr int kPlayerNotStarted = 4;

// The clip writer's part of the process-wide records.
struct PreviewClipState {
  // The copy window: 1024 sectors.
  static constexpr size_t kWindowBytes = 2097152;
  // Made by the first clip (a conversion never takes it).
  std::unique_ptr<uint8_t[]> window;
  // The clip file last created; the player is started on it.
  std::string clipPath;
};

// Copies whole VOBUs from the first VOBU start at or after `position` into
// the clip file in `workFolder` (ending in the separator): one VOBU when
// `oneVobu` is set, else the play time's count. Messages go to `ui`.
int WritePreviewClip(platform::UserInterface& ui, const InputFileSet& set, const std::string& workFolder,
                     int32_t playTimeIndex, PreviewClipState& clip, FilePosition position, bool oneVobu);

// The trim dialog's play operation for the cut point at absolute sector
// `cutPoint`: writes the clip (unless the point has no picture or the input
// is empty, when the last clip path stands) and starts the player of
// `settings.playerPath` on it, detached, with the clip path as its one
// argument. Returns 0 when the player was started, the clip writer's result
// when that kept the player from starting, or kPlayerNotStarted.
int PlayPreview(platform::UserInterface& ui, const InputFileSet& set, const ConversionSettings& settings,
                const ProgramPaths& paths, PreviewClipState& clip, int32_t cutPoint, bool pointHasPicture,
                bool oneVobu);

}  // namespace kestrel
