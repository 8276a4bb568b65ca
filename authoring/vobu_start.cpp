/*
 * Decides whether a chapter begins at a VOBU start and fills in the navigation pack. The chapter
 * rule advances the caller's `ChapterClock`, so the same clock must go from one VOBU start to the
 * next in presentation order. `WriteNavPackFields` clears the pack before filling it and sets the
 * end times to the start time. `WriteVobuPresentationTimes` must therefore come after it once the
 * real end is known.
 */
#include "authoring/vobu_start.h"

#include <algorithm>
#include <cstring>

#include "authoring/nav_pack_layout.h"
#include "core/byte_order.h"
#include "core/clock.h"

namespace kestrel {
namespace {

// The bytes of a navigation pack that are the same in every pack: the system
// header's fields and the two private stream 2 packet headers.
void WriteNavPackFixedFields(uint8_t* pack, bool placeholderStream) {
  static constexpr uint8_t kSystemHeader[] = {0x00, 0x12, 0x80, 0xC4, 0xE1, 0x00, 0xE1, 0x7F, 0xB9, 0xE0,
                                              0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  // The fields must exactly fill the gap from the length field to the PCI start code.
  static_assert(sizeof kSystemHeader == nav_pack::kPciStartCode - nav_pack::kSystemHeaderLength);
  static constexpr uint8_t kPciHeader[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  static constexpr uint8_t kDsiHeader[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  std::memcpy(pack + nav_pack::kSystemHeaderLength, kSystemHeader, sizeof kSystemHeader);
  // Has to follow the copy above, which would overwrite it.
  if (placeholderStream) pack[nav_pack::kAudioBound] = 0x04;
  std::memcpy(pack + nav_pack::kPciStartCode, kPciHeader, sizeof kPciHeader);
  std::memcpy(pack + nav_pack::kDsiStartCode, kDsiHeader, sizeof kDsiHeader);
}

}  // namespace

bool VobuStartsChapter(const ConversionSettings& settings, const RecordingInfo& recording, int recordingCell,
                       uint32_t inheritOffset, uint32_t presentationStart, ChapterClock& clock) {
  if (ChaptersInherited(settings)) {
    // Outside the recording's cells there is no chapter, and the clock stays as it was.
    if (recordingCell < 0 || recordingCell >= recording.cellCount) return false;
    const size_t cell = static_cast<size_t>(recordingCell);
    const uint32_t timeInRecording = presentationStart - inheritOffset;
    const int count = std::min(recording.entryCount[cell], kMaxEntryPoints);
    for (int k = clock.nextEntry; k < count; ++k) {
      const uint32_t entry = recording.entryTimes[cell][static_cast<size_t>(k)];
      // The first test keeps the unsigned subtraction from wrapping for an entry already passed.
      // An entry 22499 ticks ahead is taken, one 22500 ahead is not.
      if (entry <= timeInRecording || entry - timeInRecording < kEntryPointLead) {
        // One entry is used up per call, so a second one already passed starts a chapter at the
        // next VOBU start.
        clock.nextEntry += 1;
        return true;
      }
    }
    return false;
  }
  if (settings.chapterMode == 1 && clock.intervalTicks / kTicksPerSecond >= settings.chapterInterval) {
    // Subtracting keeps the excess: at a 30 s interval, 2700007 ticks leave 7 for the next
    // chapter.
    clock.intervalTicks -= int64_t{settings.chapterInterval} * kTicksPerSecond;
    return true;
  }
  return false;
}

void WriteNavPackFields(uint8_t* pack, const NavPackFields& fields) {
  std::memset(pack + nav_pack::kClearedFrom, 0, kSectorBytes - nav_pack::kClearedFrom);
  WriteNavPackFixedFields(pack, fields.placeholderStream);
  WriteVobuPresentationTimes(pack, fields.startPtm, fields.startPtm);
  PutBE32(pack + nav_pack::kVobuSeEPtm, 0);
  PutBE32(pack + nav_pack::kNvPckScr, static_cast<int32_t>(fields.scr));
  PutBE32(pack + nav_pack::kVobVSPtm, static_cast<int32_t>(fields.vobStartPtm));
  std::memcpy(pack + nav_pack::kEEltm, fields.cellElapsed.data(), 4);
  std::memcpy(pack + nav_pack::kCEltm, fields.cellElapsed.data(), 4);
  // Otherwise the field keeps the zero from the clearing above.
  if (fields.discontinuityMarker) PutBE16(pack + nav_pack::kDiscontinuityMarker, kDiscontinuityMarkerValue);
  PutBE32(pack + nav_pack::kPciNvPckLbn, fields.titleSector);
  PutBE32(pack + nav_pack::kDsiNvPckLbn, fields.titleSector);
  PutBE16(pack + nav_pack::kVobuVobIdn, fields.ids.vobId);
  PutBE16(pack + nav_pack::kVobuCIdn, fields.ids.cellId);
}

void WriteVobuPresentationTimes(uint8_t* pack, uint32_t startPtm, uint32_t endPtm) {
  // The cast keeps the bit pattern, so times from 2^31 up are stored unchanged.
  PutBE32(pack + nav_pack::kVobuSPtm, static_cast<int32_t>(startPtm));
  PutBE32(pack + nav_pack::kVobuEPtm, static_cast<int32_t>(endPtm));
  PutBE32(pack + nav_pack::kVobVEPtm, static_cast<int32_t>(endPtm));
}

}  // namespace kestrel
