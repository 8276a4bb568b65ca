// What the builder decides at a VOBU start that needs no file: whether a
// chapter begins there, and the fields of the navigation pack that the
// VOBU's first pack becomes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/recording_info.h"

namespace kestrel {

// The start of a VOBU's presentation relative to its pack's SCR, for a VOBU
// whose pictures give no time of their own (none, or none with a PTS, at the
// start of a recording).
inline constexpr uint32_t kStartPtmDelay = 22500;
// An entry point less than 0.25 s ahead of a VOBU start is taken by it.
inline constexpr uint32_t kEntryPointLead = 22500;
// Marks the first navigation pack after a discontinuity.
inline constexpr uint16_t kDiscontinuityMarkerValue = 0x5AA5;

// What the chapter rule carries from one VOBU start to the next within a
// recording.
struct ChapterClock {
  int nextEntry = 0;            // the recording cell's entry point to look at first
  int64_t intervalTicks = 0;    // 90 kHz ticks counted towards the next interval chapter
};

// Whether a VOBU start whose pictures begin at presentation time
// `presentationStart` inside recording cell `recordingCell` (not at a
// discontinuity, which always begins one) begins a chapter. Inherited
// chapters: the first entry point from `clock.nextEntry` on that lies at or
// before the VOBU's time in the recording (`presentationStart` -
// `inheritOffset`), or less than kEntryPointLead after it, is taken.
// Chapters every `chapterInterval` seconds: once that many ticks have been
// counted. No chapters: never.
bool VobuStartsChapter(const ConversionSettings& settings, const RecordingInfo& recording, int recordingCell,
                       uint32_t inheritOffset, uint32_t presentationStart, ChapterClock& clock);

// The fields of a navigation pack that its VOBU start decides.
struct NavPackFields {
  uint32_t scr = 0;              // NV_PCK_SCR
  uint32_t startPtm = 0;         // VOBU_S_PTM, and VOBU_E_PTM until the VOBU is complete
  uint32_t vobStartPtm = 0;      // VOB_V_S_PTM
  int32_t titleSector = 0;       // NV_PCK_LBN of the PCI and the DSI
  CellIds ids;                   // VOBU_VOB_IDN, VOBU_C_IDN
  TimeCode cellElapsed{};        // E_ELTM and C_ELTM
  bool discontinuityMarker = false;  // the first pack after a discontinuity
  bool placeholderStream = false;    // the stream reserves room for a second audio stream
};

// Writes `fields` into the navigation pack `pack` (a 2048-byte sector whose
// pack header is in place): everything from the system header on, with the
// VOBU's end and its reference picture ends left 0 for later.
void WriteNavPackFields(uint8_t* pack, const NavPackFields& fields);

// When a VOBU's pictures are shown, written into its navigation pack once
// the VOBU is complete: VOBU_S_PTM, VOBU_E_PTM and VOB_V_E_PTM (the end of
// the VOB's pictures so far).
void WriteVobuPresentationTimes(uint8_t* pack, uint32_t startPtm, uint32_t endPtm);

}  // namespace kestrel
