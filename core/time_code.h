// Playback time codes: four bytes of BCD hours, minutes, seconds and frames,
// at 30 frames a second for 525/60 pictures and 25 for 625/50. Byte 3 holds
// the frame tens in bits 5-4, the units in bits 3-0 and the frame-rate code
// in bits 7-6 (11 = 30 fps, 01 = 25 fps). No drop-frame correction is made.
#pragma once

#include <cstdint>
#include <string>

#include "core/conversion_state.h"

namespace kestrel {

inline constexpr int32_t kFramesPerSecond = 30;
inline constexpr int32_t kFramesPerMinute = 60 * kFramesPerSecond;  // 1800
inline constexpr int32_t kFramesPerHour = 60 * kFramesPerMinute;    // 108000
inline constexpr uint8_t kFrameRate30 = 0xC0;  // frame-rate code 11 in bits 7-6
inline constexpr uint8_t kFrameRate25 = 0x40;  // frame-rate code 01 in bits 7-6

// The frame rate a time code counts in, and its code in byte 3.
struct TimeCodeRate {
  int32_t framesPerSecond;
  uint8_t code;
};
inline constexpr TimeCodeRate kTimeCode30 = {kFramesPerSecond, kFrameRate30};
inline constexpr TimeCodeRate kTimeCode25 = {25, kFrameRate25};

// 30 fps for 525/60 pictures, 25 fps for 625/50.
constexpr TimeCodeRate TimeCodeRateOf(VideoStandard standard) {
  return standard == VideoStandard::k625_50 ? kTimeCode25 : kTimeCode30;
}

// Frames of the time code at `rate`; the frame-rate bits are ignored.
int32_t TimeCodeToFrames(const uint8_t* timeCode, TimeCodeRate rate = kTimeCode30);
int32_t TimeCodeToFrames(const TimeCode& timeCode, TimeCodeRate rate = kTimeCode30);

// Writes the time code of a frame count at `rate` (a negative count is taken
// as 0).
void FramesToTimeCode(uint8_t* timeCode, int64_t frames, TimeCodeRate rate = kTimeCode30);
void FramesToTimeCode(TimeCode& timeCode, int64_t frames, TimeCodeRate rate = kTimeCode30);

// Writes each value as BCD and the rate's code into byte 3. Hours, minutes
// and seconds keep their last two decimal digits; frames keep what fits the
// two-bit tens digit.
void PackTimeCode(uint8_t* timeCode, int hours, int minutes, int seconds, int frames,
                  TimeCodeRate rate = kTimeCode30);
void PackTimeCode(TimeCode& timeCode, int hours, int minutes, int seconds, int frames,
                  TimeCodeRate rate = kTimeCode30);

// 90 kHz clock ticks as "h:mm:ss.sss" (milliseconds rounded down).
std::string FormatTicks90k(uint32_t ticks);

}  // namespace kestrel
