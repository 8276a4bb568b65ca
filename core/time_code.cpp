#include "core/time_code.h"

#include <cstdio>

#include "core/clock.h"

namespace kestrel {
namespace {

constexpr int BcdDigits(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

// Two BCD digits of the value's last two decimal places.
constexpr uint8_t ToBcd(int value) {
  if (value < 0) value = 0;
  return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Frames byte without the frame-rate code: tens in bits 5-4, units in 3-0.
constexpr uint8_t FramesToBcd(int frames) {
  if (frames < 0) frames = 0;
  return static_cast<uint8_t>(((frames / 10) & 0x03) << 4 | (frames % 10));
}

}  // namespace

int32_t TimeCodeToFrames(const uint8_t* timeCode, TimeCodeRate rate) {
  const int32_t perSecond = rate.framesPerSecond;
  const int hours = BcdDigits(timeCode[0]);
  const int minutes = BcdDigits(timeCode[1]);
  const int seconds = BcdDigits(timeCode[2]);
  const int frames = ((timeCode[3] >> 4) & 0x03) * 10 + (timeCode[3] & 0x0F);
  return (hours * 3600 + minutes * 60 + seconds) * perSecond + frames;
}

int32_t TimeCodeToFrames(const TimeCode& timeCode, TimeCodeRate rate) {
  return TimeCodeToFrames(timeCode.data(), rate);
}

void FramesToTimeCode(uint8_t* timeCode, int64_t frames, TimeCodeRate rate) {
  if (frames < 0) frames = 0;
  const int64_t perSecond = rate.framesPerSecond;
  const int64_t hours = frames / (3600 * perSecond);
  const int minutes = static_cast<int>((frames / (60 * perSecond)) % 60);
  const int seconds = static_cast<int>((frames / perSecond) % 60);
  const int rest = static_cast<int>(frames % perSecond);
  timeCode[0] = ToBcd(static_cast<int>(hours % 100));
  timeCode[1] = ToBcd(minutes);
  timeCode[2] = ToBcd(seconds);
  timeCode[3] = static_cast<uint8_t>(FramesToBcd(rest) | rate.code);
}

void FramesToTimeCode(TimeCode& timeCode, int64_t frames, TimeCodeRate rate) {
  FramesToTimeCode(timeCode.data(), frames, rate);
}

void PackTimeCode(uint8_t* timeCode, int hours, int minutes, int seconds, int frames, TimeCodeRate rate) {
  timeCode[0] = ToBcd(hours);
  timeCode[1] = ToBcd(minutes);
  timeCode[2] = ToBcd(seconds);
  timeCode[3] = static_cast<uint8_t>(FramesToBcd(frames) | rate.code);
}

void PackTimeCode(TimeCode& timeCode, int hours, int minutes, int seconds, int frames, TimeCodeRate rate) {
  PackTimeCode(timeCode.data(), hours, minutes, seconds, frames, rate);
}

std::string FormatTicks90k(uint32_t ticks) {
  const ClockTime t = ClockTimeOfTicks(ticks);
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", t.hours, t.minutes, t.seconds, t.milliseconds);
  return text;
}

}  // namespace kestrel
