#include "gui/trim_dialog_points.h"

namespace kestrel::gui {

int32_t LimitTrimPoint(int32_t sector, int32_t totalSectors) {
  if (sector >= totalSectors) sector = totalSectors - 1;
  if (sector < 0) sector = 0;
  return sector;
}

int TrimThumbForSector(int32_t sector, int32_t totalSectors) {
  if (totalSectors <= 0) return 0;
  const double range = kTrimThumbMaximum - kTrimThumbMinimum;
  return static_cast<int>(range * sector / totalSectors);
}

int32_t TrimSectorForThumb(int thumb, int32_t totalSectors) {
  const double range = kTrimThumbMaximum - kTrimThumbMinimum;
  // Millions of sectors times 719 would overflow 32 bits; the double holds it exactly.
  const double sector = static_cast<double>(thumb) * totalSectors / range;
  const int32_t whole = sector >= totalSectors ? totalSectors : static_cast<int32_t>(sector);
  return LimitTrimPoint(whole, totalSectors);
}

int TrimThumbAfterAction(TrimScrollAction action, int thumb, int trackedThumb) {
  switch (action) {
    case TrimScrollAction::LineLeft:
      return thumb > kTrimThumbMinimum ? thumb - 1 : thumb;
    case TrimScrollAction::LineRight:
      return thumb < kTrimThumbMaximum ? thumb + 1 : thumb;
    case TrimScrollAction::PageLeft:
      return thumb - 10 > kTrimThumbMinimum ? thumb - 10 : thumb;
    case TrimScrollAction::PageRight:
      return thumb + 10 < kTrimThumbMaximum ? thumb + 10 : thumb;
    case TrimScrollAction::Track:
      return trackedThumb;
    case TrimScrollAction::Other:
      break;
  }
  return thumb;
}

TrimLocated StepTrimPoint(const InputFileSet& set, VobuLocatorState& locator, int which, int steps) {
  TrimLocated located;
  if (steps < 0) {
    for (int i = 0; i < -steps; ++i) {
      located.result = LocatePreviousVobu(set, locator, TrimPoint(locator, which), which, located.continuation);
      if (located.result == 2) {
        located.result = LocateVobuAtOrAfter(set, locator, 0, which, located.continuation);
        break;
      }
    }
  } else {
    for (int i = 0; i < steps; ++i) {
      located.result = LocateNextVobu(set, locator, TrimPoint(locator, which), which, located.continuation);
      if (located.result != 0) {
        located.result = LocateVobuAtOrAfter(set, locator, TrimPoint(locator, which), which, located.continuation);
        break;
      }
    }
  }
  return located;
}

TrimLocated LocateTrimPoint(const InputFileSet& set, VobuLocatorState& locator, int which, int32_t sector) {
  TrimLocated located;
  TrimPoint(locator, which) = sector;
  located.result = LocateVobuAtOrAfter(set, locator, sector, which, located.continuation);
  return located;
}

}  // namespace kestrel::gui
