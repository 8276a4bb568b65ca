// The cut range dialog's two points as plain values: where a sector puts the
// scroll thumb and back (linear over the whole input), the limiting of a
// point to the input, and the steps of 1, 5 or 20 VOBUs with their
// fall-backs. Nothing here knows a window.
#pragma once

#include <cstdint>

#include "dvdvr/input_file_set.h"

namespace kestrel::gui {

// The scroll bar runs over 0 .. 719 whatever the size of the input.
inline constexpr int kTrimThumbMinimum = 0;
inline constexpr int kTrimThumbMaximum = 719;

// A point limited to the input: at or beyond the total it becomes total - 1,
// and then anything below 0 becomes 0 (so an empty input gives 0).
int32_t LimitTrimPoint(int32_t sector, int32_t totalSectors);

// truncate(719 * sector / total) in floating point; 0 for an empty input.
int TrimThumbForSector(int32_t sector, int32_t totalSectors);

// truncate(thumb * total / 719) in floating point, limited to the input.
int32_t TrimSectorForThumb(int thumb, int32_t totalSectors);

// The thumb after a scroll bar action, from the thumb before it: one less
// or one more within the range, ten less or more only when that stays
// inside the range (else unchanged), or the dragged position itself.
enum class TrimScrollAction { LineLeft, LineRight, PageLeft, PageRight, Track, Other };
int TrimThumbAfterAction(TrimScrollAction action, int thumb, int trackedThumb);

// The working position of point `which` (LocateStart or LocateEnd), which
// the locator sets whenever it finds a VOBU for that point.
inline int32_t& TrimPoint(VobuLocatorState& locator, int which) {
  return which == LocateStart ? locator.startPosition : locator.endPosition;
}

// The outcome of locating a point: the last locator result and, when it is
// 0, where the grab reads on.
struct TrimLocated {
  int result = 1;
  FilePosition continuation;
};

// Moves point `which` by `steps` VOBUs (negative: back). Back: up to |steps|
// LocatePreviousVobu calls from the position the step before left; a step
// that finds nothing before (2) is replaced by the first VOBU of the input
// and ends the steps; one that cannot read (1) leaves the position and the
// steps go on. On: up to `steps` LocateNextVobu calls; the first that fails
// is replaced by the VOBU at or after the position and ends the steps.
TrimLocated StepTrimPoint(const InputFileSet& set, VobuLocatorState& locator, int which, int steps);

// Locates the VOBU at or after `sector` for point `which` (the point's
// working position is `sector` first, then the VOBU found).
TrimLocated LocateTrimPoint(const InputFileSet& set, VobuLocatorState& locator, int which, int32_t sector);

}  // namespace kestrel::gui
