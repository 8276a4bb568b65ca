// The 90 kHz system clock of MPEG program streams (SCR, PTS, DTS) and its
// ticks as hours, minutes, seconds and milliseconds.
#pragma once

#include <cstdint>

namespace kestrel {

inline constexpr uint32_t kTicksPerMillisecond = 90;
inline constexpr uint32_t kTicksPerSecond = 1000 * kTicksPerMillisecond;  // 90,000
inline constexpr uint32_t kTicksPerMinute = 60 * kTicksPerSecond;         // 5,400,000
inline constexpr uint32_t kTicksPerHour = 60 * kTicksPerMinute;           // 324,000,000

// A clock value split into its units; the hours are not wrapped, the
// milliseconds are rounded down.
struct ClockTime {
  uint32_t hours = 0;
  uint32_t minutes = 0;       // 0..59
  uint32_t seconds = 0;       // 0..59
  uint32_t milliseconds = 0;  // 0..999
};

constexpr ClockTime ClockTimeOfTicks(uint32_t ticks) {
  return {ticks / kTicksPerHour, ticks / kTicksPerMinute % 60, ticks / kTicksPerSecond % 60,
          ticks / kTicksPerMillisecond % 1000};
}

}  // namespace kestrel
