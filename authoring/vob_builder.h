// The conversion engine: reads the DVD-VR recording as a program stream of
// 2048-byte sectors through the chunk buffer, rewrites the first pack of
// every VOBU into a DVD-Video navigation pack, divides the stream into
// titles, cells and chapters, writes the title VOB files, and runs the
// information writers and the VOBU pointer pass.
#pragma once

#include "core/clock.h"
#include "core/conversion_state.h"
#include "core/settings.h"
#include "core/time_code.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "platform/ui.h"

namespace kestrel {

// What one conversion works with; every record is owned by the caller.
struct ConversionJob {
  const ConversionSettings& settings;
  ConversionState& conversion;
  InputFileSet& inputFiles;
  const RecordingInfo& recording;
  const ProgramPaths& paths;
  platform::UserInterface& ui;
  platform::ProgressWindow& progressWindow;
  platform::Rect progressBar;
  // A plan: every decision of the conversion is made and recorded in the
  // title tables, and no file is opened for writing (no VOB, information or
  // work file; the pointer pass does not run).
  bool planOnly = false;
};

inline constexpr const char* kCaptionBuilding = "DVD-Video Volume作成中";
inline constexpr const char* kCaptionUpdatingPointers = "VOBUﾎﾟｲﾝﾀ更新中";

// Runs the whole conversion; conversion.progress must have been prepared.
ConversionResult BuildVideoVolume(ConversionJob& job);

// Playback time codes of the cells of a title from how long their pictures
// are shown, and the title's playback time as their sum.
void ComputeCellTimes(TitleLayout& title);

// A time code counts seconds and, within a second, frames of 1/30 s (1/25 s
// for 625/50 pictures) whatever the pictures' own rate: the whole such
// frames nearest to `ticks`.
constexpr uint64_t TimeCodeUnitsOfTicks(uint64_t ticks, TimeCodeRate rate) {
  const uint64_t unit = kTicksPerSecond / static_cast<uint64_t>(rate.framesPerSecond);
  return (ticks + unit / 2) / unit;
}

// `ticks` as a time code at `rate`, to the nearest frame.
TimeCode TimeCodeOfTicks(uint64_t ticks, TimeCodeRate rate);

}  // namespace kestrel
