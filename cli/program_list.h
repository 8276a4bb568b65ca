// The recorder's programs as `info` and `plan` show them: one line each for
// a person, or a JSON array for scripts.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "core/time_code.h"
#include "dvdvr/recorder_programs.h"
#include "platform/console_ui.h"

namespace kestrel::cli {

inline std::string ProgramLength(double seconds) {
  return FormatTicks90k(static_cast<uint32_t>(seconds * 90000.0 + 0.5));
}

inline void PrintPrograms(const std::vector<RecorderProgram>& programs) {
  std::printf("programs: %zu\n", programs.size());
  for (const RecorderProgram& p : programs) {
    const std::string recorded = p.recorded ? FormatRecordingTime(*p.recorded) : "unknown";
    // A recorder that wrote no name or no cell times leaves them out; the line
    // says so rather than showing an empty name and a length of nothing.
    // The name is the recorder's text: its control characters are shown, not sent.
    const std::string name = p.name.empty() ? "(no name)" : platform::TerminalText(p.name);
    const std::string length = p.seconds > 0 ? ProgramLength(p.seconds) : "unknown";
    std::printf("  program %d: %s, recorded %s, length %s\n", p.number, name.c_str(), recorded.c_str(),
                length.c_str());
  }
}

// [{"number": 1, "name": "...", "recorded": "2019-01-01 01:30:00", "seconds": 1803.802, "cells": [1]}, ...]
inline std::string ProgramsJson(const std::vector<RecorderProgram>& programs) {
  std::string out = "[";
  for (size_t i = 0; i < programs.size(); ++i) {
    const RecorderProgram& p = programs[i];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", p.seconds);
    out += i ? ",\n  " : "\n  ";
    out += "{\"number\": " + std::to_string(p.number) + ", \"name\": " + JsonString(p.name) +
           ", \"recorded\": " + (p.recorded ? JsonString(FormatRecordingTime(*p.recorded)) : "null") +
           ", \"seconds\": " + seconds + ", \"cells\": [";
    for (int c = 0; c < p.cellCount; ++c) out += (c ? ", " : "") + std::to_string(p.firstCell + c + 1);
    out += "]}";
  }
  return out + "]";
}

}  // namespace kestrel::cli
