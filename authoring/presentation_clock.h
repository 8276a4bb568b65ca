// The presentation clock of a recording, known for every picture: the
// pictures of each VOBU are counted from its video stream (picture start
// codes, temporal_reference, the frame rate of the sequence header and the
// fields each picture is shown for, repeat_first_field included) and placed
// on the clock from whichever of them carries a PTS. Where a recording
// sends a PTS only now and then (several pictures in one PES packet, only
// the first stamped), the pictures in between still get their times, and
// so does the end of every VOBU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/clock.h"

namespace kestrel {

// PTS and DTS count 33 bits of the 90 kHz clock.
inline constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;

// A picture of the open VOBU, in coding order: when it is shown.
struct CodedPicture {
  uint64_t start = 0;     // 33 bits
  uint8_t fields = 2;     // fields it is shown for
  bool placed = false;    // its GOP has a time yet
  uint16_t temporalReference = 0;
  uint32_t gop = 0;       // which GOP of the title it belongs to
};

// When the pictures of a VOBU are shown: from the start of the first to the
// end of the last (90 kHz, 33 bits).
struct VobuPresentation {
  bool hasPictures = false;
  uint64_t start = 0;
  uint64_t end = 0;
  int pictures = 0;
};

// What the clock carries through the video stream of a title.
struct PresentationClock {
  // Start code search across packets: the trailing zero bytes seen, whether
  // 00 00 01 was the last thing seen, and the header being gathered.
  int trailingZeros = 0;
  bool prefixSeen = false;
  uint8_t headerCode = 0;
  uint8_t header[5] = {};
  int headerBytes = 0;   // gathered so far
  int headerWanted = 0;  // 0: no header being gathered
  // A PTS not yet given to a picture: it belongs to the first picture whose
  // start code begins after it. The one before the current PES packet's
  // stays for a start code that began in the packet before (split over two
  // packets); it is the same PTS when the current packet carries none.
  bool ptsPending = false;
  uint64_t pendingPts = 0;
  bool ptsCarried = false;
  uint64_t carriedPts = 0;
  bool carriedIsPending = false;
  bool startCodeBeganBefore = false;  // of the start code being read
  // From the sequence header and its extension.
  uint32_t fieldEighths = 12012;  // one field in 1/8 ticks (29.97 frames a second)
  bool progressiveSequence = false;
  // The GOP being read: when its first picture in display order is shown
  // (once any of its pictures gave a time), and the fields of each of its
  // pictures by temporal_reference (0: not seen yet, taken as one frame).
  uint32_t gop = 0;
  bool gopPlaced = false;
  uint64_t gopStart = 0;
  std::vector<uint8_t> fieldsByReference;
  std::vector<CodedPicture> pictures;  // of the open VOBU
  // The end of the latest picture of the VOBUs before, since the clock last
  // restarted.
  bool haveEnd = false;
  uint64_t end = 0;
};

// Forgets the pictures before: after a break, a GOP without any PTS cannot
// be placed after them.
void RestartPresentationClock(PresentationClock& clock);

// Reads the packets of video stream 0xE0 in a 2048-byte pack of the open
// VOBU (a pack that is not a VOBU start). Reads nothing outside the pack.
void AddPackToPresentationClock(PresentationClock& clock, const uint8_t* pack);

// The times of the pictures coded in the open VOBU; the VOBU is closed, and
// the next one begins empty (a GOP may run on into it). A picture with a
// PTS is shown then; the others of its GOP follow from it in display order
// (temporal_reference); a GOP without any PTS follows the latest picture
// before it. Pictures that nothing places do not count.
VobuPresentation FinishVobuPresentation(PresentationClock& clock);

// A step between consecutive packs of more than this many milliseconds (or
// any step backward) is a discontinuity (a new recording or an edit point)
// when the pictures step too.
inline constexpr uint32_t kDiscontinuityMs = 150;

// Whether a clock step of `ticks` (modulo 2^32, so that a step backward is
// a very large one) is more than the discontinuity limit.
constexpr bool IsClockJump(uint32_t ticks) { return ticks / kTicksPerMillisecond > kDiscontinuityMs; }

// a - b on the 33-bit clock, as the nearer way round (negative when a lies
// before b).
constexpr int64_t PtsDifference(uint64_t a, uint64_t b) {
  const uint64_t d = (a - b) & kPtsMask;
  return d >= (kPtsMask >> 1) + 1 ? static_cast<int64_t>(d) - static_cast<int64_t>(kPtsMask + 1)
                                  : static_cast<int64_t>(d);
}

// Across a forward step of the pack clock (`scrStep`, from the VOBU start
// before), whether the pictures run on: the first video PTS after it
// (`firstPts`) lies within the discontinuity limit of where the pictures
// before it ended (either way: the picture coded first may be shown after
// others). Where the VOBU before has no pictures to go by, the highest video
// PTS so far (`highestVideoPts`) stands for their end. Without video on both
// sides, or when the pack clock went back, the pictures do not run on.
inline bool PicturesRunOn(uint32_t scrStep, const VobuPresentation& previous,
                          std::optional<uint64_t> highestVideoPts, std::optional<uint64_t> firstPts) {
  if (scrStep >= 0x80000000u) return false;
  uint64_t shownUntil = 0;
  if (previous.hasPictures) {
    shownUntil = previous.end;
  } else if (highestVideoPts) {
    shownUntil = *highestVideoPts;
  } else {
    return false;
  }
  if (!firstPts) return false;
  const int64_t step = PtsDifference(*firstPts, shownUntil);
  const uint64_t distance = static_cast<uint64_t>(step < 0 ? -step : step);
  return !IsClockJump(static_cast<uint32_t>(distance < 0xFFFFFFFFu ? distance : 0xFFFFFFFFu));
}

}  // namespace kestrel
