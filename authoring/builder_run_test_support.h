// A conversion set up as the driver sets it up, for tests that run the VOB
// builder alone: the records the builder is given, a user interface that
// records its messages, and the output and work folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "authoring/vob_builder.h"
#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "platform/ui.h"
#include "testing/recording_guard.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace kestrel::testing {

struct BuilderJobSetup {
  TempFolder folder;
  std::string out = folder.File("out/");
  ScriptedUserInterface ui;
  ConversionSettings settings;
  ConversionState conversion;
  InputFileSet inputFiles;
  std::unique_ptr<RecordingInfo> recording = std::make_unique<RecordingInfo>();
  ProgramPaths paths{folder.path(), folder.File("kestrel.dat"), folder.File("work/")};
  // False for a test that changes the recording itself while the run reads
  // it, or that reads it through a mount where looking at it takes long.
  bool recordingStaysAsItWas = true;

  BuilderJobSetup() {
    settings.chapterMode = 2;
    std::filesystem::create_directories(paths.workFolder);
  }

  // Runs the builder into `out` with its progress window open and the
  // progress bar at `progressBar`, marked busy while it runs; the window is
  // closed again before the result is returned.
  ConversionResult RunBuilder(const platform::Rect& progressBar) {
    conversion.outputDir = out;
    auto window = ui.OpenProgressWindow(kCaptionBuilding, [this] { conversion.progress.abortRequested = 1; });
    ConversionJob job{settings, conversion, inputFiles, *recording, paths, ui, *window, progressBar};
    conversion.progress.conversionBusy = 1;
    RecordingGuard guard;
    if (recordingStaysAsItWas) guard.AddRecording(std::string(PathText(settings.inputPath)));
    const ConversionResult result = BuildVideoVolume(job);
    conversion.progress.conversionBusy = 0;
    if (recordingStaysAsItWas) {
      EXPECT_EQ(guard.Changes(), "") << "the conversion changed the recording it read";
    }
    return result;
  }
};

}  // namespace kestrel::testing
