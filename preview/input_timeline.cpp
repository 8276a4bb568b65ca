#include "preview/input_timeline.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "authoring/vobu_start.h"
#include "core/clock.h"
#include "dvdvr/program_stream.h"

namespace kestrel {
namespace {

constexpr size_t kWindowSectors = kTimelineWindowBytes / kSectorBytes;
constexpr size_t kPieceSectors = kTimelinePieceBytes / kSectorBytes;
static_assert(kPieceSectors * 2 <= kWindowSectors);

const uint8_t* SectorOf(const InputTimeline& t, size_t index) { return t.window.get() + index * kSectorBytes; }

// Feeds packs [from, to) of the window to the open VOBU's clock.
void FeedPacks(InputTimeline& t, size_t from, size_t to) {
  if (!t.haveVobu) return;  // what lies before the first VOBU start belongs to none
  for (size_t i = from; i < to; ++i) {
    const uint8_t* pack = SectorOf(t, i);
    if (!IsPackSector(pack) || IsVobuStart(pack)) continue;
    t.lastPackScr = ReadPackScr(pack);
    if (IsPtsVideoPacket(pack)) {
      const uint64_t pts = VideoPacketPts(pack);
      if (!t.haveVideoPts || PtsDifference(pts, t.highestVideoPts) > 0) t.highestVideoPts = pts;
      t.haveVideoPts = true;
    }
    AddPackToPresentationClock(t.clock, pack);
  }
}

// The open VOBU is complete: its recording lasts on by what it shows after
// the pictures before it (a VOBU that begins in the middle of a GOP shows
// some of its pictures before the last one of the VOBU before). A VOBU
// without pictures lasts as long as its packs, up to `packsEndScr`.
void AddShownTime(InputTimeline& t, const VobuPresentation& pictures, uint32_t packsEndScr) {
  uint64_t start = 0, end = 0;
  if (pictures.hasPictures) {
    start = pictures.start;
    end = pictures.end;
  } else {
    start = t.shownUntilKnown ? t.shownUntil : uint64_t{t.vobuScr + kStartPtmDelay};
    end = (start + (packsEndScr - t.vobuScr)) & kPtsMask;
  }
  int64_t shown = PtsDifference(end, t.shownUntilKnown ? t.shownUntil : start);
  if (!t.shownUntilKnown || PtsDifference(end, t.shownUntil) > 0) t.shownUntil = end;
  t.shownUntilKnown = true;
  t.recordings.back().ticks += static_cast<uint64_t>(std::max<int64_t>(0, shown));
}

// The first video PTS of the new VOBU (within window sectors [1, end)).
std::optional<uint64_t> FirstVideoPts(const InputTimeline& t, size_t end) {
  for (size_t i = 1; i < end; ++i) {
    const uint8_t* pack = SectorOf(t, i);
    if (IsPackSector(pack) && IsPtsVideoPacket(pack)) return VideoPacketPts(pack);
  }
  return std::nullopt;
}

// Takes the VOBU start at the front of the window, whose VOBU reaches up to
// window sector `end`: the VOBU before it is complete, and a recording may
// begin here. Then its packs go to the clock.
void TakeVobuStart(InputTimeline& t, size_t end) {
  const uint8_t* start = SectorOf(t, 0);
  const uint32_t scr = ReadPackScr(start);
  const int32_t sector = t.nextSector - static_cast<int32_t>(t.heldSectors);
  bool startsRecording = !t.haveVobu;
  if (t.haveVobu) {
    const VobuPresentation previous = FinishVobuPresentation(t.clock);
    if (IsClockJump(scr - t.vobuScr)) startsRecording = !PicturesRunOn(scr - t.vobuScr, previous,
                                      t.haveVideoPts ? std::optional<uint64_t>(t.highestVideoPts) : std::nullopt,
                                      FirstVideoPts(t, end));
    // Before a break the packs of the VOBU end with its last one.
    AddShownTime(t, previous, startsRecording ? t.lastPackScr : scr);
  }
  if (startsRecording) {
    RestartPresentationClock(t.clock);
    t.recordings.push_back({sector, scr, 0});
    t.haveVideoPts = false;
    t.shownUntilKnown = false;
  }
  t.haveVobu = true;
  t.vobuScr = scr;
  t.lastPackScr = scr;
  t.lastVobuSector = sector;
  FeedPacks(t, 1, end);
}

// Drops the first `sectors` sectors of the window.
void DropFront(InputTimeline& t, size_t sectors) {
  std::memmove(t.window.get(), t.window.get() + sectors * kSectorBytes, (t.heldSectors - sectors) * kSectorBytes);
  t.heldSectors -= sectors;
}

// Takes what the window holds: every VOBU start whose VOBU has been read to
// its end (or fills the window, or ends the input) and the packs after it.
void TakeWholeVobus(InputTimeline& t, bool inputEnded) {
  for (;;) {
    if (!t.vobuAtFront) {
      size_t i = 0;
      while (i < t.heldSectors && !IsVobuStart(SectorOf(t, i))) ++i;
      FeedPacks(t, 0, i);
      DropFront(t, i);
      if (t.heldSectors == 0) return;
      t.vobuAtFront = true;
      t.searchFrom = 1;
    }
    size_t next = std::max<size_t>(t.searchFrom, 1);
    while (next < t.heldSectors && !IsVobuStart(SectorOf(t, next))) ++next;
    if (next == t.heldSectors && !inputEnded && t.heldSectors + kPieceSectors <= kWindowSectors) {
      t.searchFrom = next;  // the VOBU goes on in the next piece
      return;
    }
    TakeVobuStart(t, next);
    DropFront(t, next);
    t.vobuAtFront = false;
  }
}

}  // namespace

bool TimelineFitsInput(const InputTimeline& timeline, const InputFileSet& set) {
  const InputFileSet& a = *timeline.input;
  if (a.fileCount != set.fileCount || a.totalSectors != set.totalSectors || a.fromUdfImage != set.fromUdfImage) {
    return false;
  }
  for (int i = 0; i < set.fileCount; ++i) {
    const size_t n = static_cast<size_t>(i);
    if (std::strcmp(a.fileNames[n].data(), set.fileNames[n].data()) != 0 || a.sectorCounts[n] != set.sectorCounts[n] ||
        a.fileBytes[n] != set.fileBytes[n] || a.fileOffsets[n] != set.fileOffsets[n]) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<InputTimeline> BeginInputTimeline(const InputFileSet& set) {
  auto timeline = std::make_unique<InputTimeline>();
  *timeline->input = set;
  return timeline;
}

bool ExtendInputTimeline(InputTimeline& t) {
  if (t.complete || t.failed) return false;
  const InputFileSet& set = *t.input;
  bool ended = t.nextSector >= set.totalSectors;
  if (!ended) {
    const size_t room = kWindowSectors - t.heldSectors;
    const size_t wanted = std::min(room, kPieceSectors) * kSectorBytes;
    const int64_t got = ReadSectorWindow(set, MapAbsoluteSector(set, t.nextSector),
                                         t.window.get() + t.heldSectors * kSectorBytes, wanted);
    if (got < 0) {
      t.failed = true;
      t.window.reset();
      return false;
    }
    const auto sectors = static_cast<size_t>(got) / kSectorBytes;
    t.heldSectors += sectors;
    t.nextSector += static_cast<int32_t>(sectors);
    // A file that ends before its counted sectors ends the input here.
    ended = sectors == 0 || t.nextSector >= set.totalSectors;
  }
  TakeWholeVobus(t, ended);
  if (!ended) return true;
  if (t.haveVobu) {
    AddShownTime(t, FinishVobuPresentation(t.clock), t.lastPackScr);
    t.haveVobu = false;
  }
  t.complete = true;
  t.window.reset();  // what is kept is the recordings
  return false;
}

std::optional<uint64_t> InputTimeOfVobu(const InputTimeline& timeline, int32_t vobuSector, uint32_t vobuScr) {
  if (vobuSector > timeline.lastVobuSector) return std::nullopt;
  const std::vector<TimelineRecording>& recordings = timeline.recordings;
  const auto after =
      std::upper_bound(recordings.begin(), recordings.end(), vobuSector,
                       [](int32_t sector, const TimelineRecording& r) { return sector < r.firstSector; });
  if (after == recordings.begin()) return std::nullopt;
  const auto own = after - 1;
  uint64_t ticks = 0;
  for (auto r = recordings.begin(); r != own; ++r) ticks += r->ticks;
  return ticks + (vobuScr - own->firstScr);
}

std::string InputTimeText(std::optional<uint64_t> inputTicks) {
  if (!inputTicks) return "--:--:--.---";
  const uint64_t t = *inputTicks;
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64, t / kTicksPerHour,
                t / kTicksPerMinute % 60, t / kTicksPerSecond % 60, t / kTicksPerMillisecond % 1000);
  return text;
}

}  // namespace kestrel
