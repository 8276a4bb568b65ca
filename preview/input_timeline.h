// The input's timeline: where each recording of the input begins and how
// long its pictures are shown, so that a point can be given its time from
// the start of the input and not only from the start of its own recording
// (whose pack clock starts again). The recordings are told apart as the
// builder tells them apart: a step of the pack clock at a VOBU start (any
// step back, or one forward beyond the discontinuity limit) where the
// pictures step too. A recording lasts as long as its VOBUs show pictures,
// counted as a converted title counts them. Nothing is taken from
// VR_MANGR.IFO, which need not be there.
//
// The timeline is read from the start of the input in small pieces, one a
// call, so that a window can handle its events between them; what it says
// of a point holds once the reading has passed the point's VOBU start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/presentation_clock.h"
#include "dvdvr/input_file_set.h"

namespace kestrel {

// One call reads this much (64 sectors: a drive of 10 MB/s gives it in about 13
// milliseconds) ...
inline constexpr size_t kTimelinePieceBytes = 131072;
// ... into a window that holds a whole VOBU beside it (a VOBU's start is
// taken once the next one has been read, for the first PTS after it).
inline constexpr size_t kTimelineWindowBytes = 4194304;

struct TimelineRecording {
  int32_t firstSector = 0;  // absolute sector of its first VOBU start
  uint32_t firstScr = 0;    // the pack clock there
  uint64_t ticks = 0;       // how long its pictures are shown (so far, for the last one)
};

struct InputTimeline {
  // The input as it was when the reading began (names, sizes and offsets of
  // its pieces): a timeline is kept only for the same input.
  std::unique_ptr<InputFileSet> input = std::make_unique<InputFileSet>();
  std::vector<TimelineRecording> recordings;
  bool complete = false;  // the whole input has been read
  bool failed = false;    // a read failed; the timeline ends where it was
  // Absolute sector of the last VOBU start taken, -1 before the first.
  int32_t lastVobuSector = -1;

  // Reading state.
  int32_t nextSector = 0;  // where the next read begins
  // Freed once the reading ends.
  std::unique_ptr<uint8_t[]> window = std::make_unique_for_overwrite<uint8_t[]>(kTimelineWindowBytes);
  size_t heldSectors = 0;      // sectors in the window, the first at nextSector - heldSectors
  bool vobuAtFront = false;    // the window's first sector is a VOBU start not yet taken
  size_t searchFrom = 1;       // where the look for the next VOBU start goes on
  PresentationClock clock;
  bool haveVobu = false;       // a VOBU is open
  uint32_t vobuScr = 0;        // the pack clock at its start
  uint32_t lastPackScr = 0;    // of its last pack
  bool haveVideoPts = false;   // of the recording
  uint64_t highestVideoPts = 0;
  bool shownUntilKnown = false;  // the end of the pictures shown so far in the recording
  uint64_t shownUntil = 0;
};

// Whether `timeline` was begun on the same input as `set`.
bool TimelineFitsInput(const InputTimeline& timeline, const InputFileSet& set);

// A new timeline for `set`, nothing read yet.
std::unique_ptr<InputTimeline> BeginInputTimeline(const InputFileSet& set);

// Reads the next piece of the input and takes every VOBU it completes.
// Returns true while there is more to read.
bool ExtendInputTimeline(InputTimeline& timeline);

// The time from the start of the input of the VOBU that starts at absolute
// sector `vobuSector` with pack clock `vobuScr`: the lengths of the
// recordings before its own, and the clock since its recording's first
// VOBU. Nothing while the reading has not reached that VOBU.
std::optional<uint64_t> InputTimeOfVobu(const InputTimeline& timeline, int32_t vobuSector, uint32_t vobuScr);

// A time from the start of the input as "HH:MM:SS.mmm" (the hours may run
// past 99); "--:--:--.---" while it is not known yet.
std::string InputTimeText(std::optional<uint64_t> inputTicks);

}  // namespace kestrel
