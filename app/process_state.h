// The records the program keeps once for the whole process, owned by one
// object that the front end makes at start-up and passes down. Tests make
// fresh ones.
#pragma once

#include "core/conversion_state.h"
#include "core/settings.h"
#include "dvdvr/input_file_set.h"
#include "dvdvr/recording_info.h"
#include "platform/ui.h"
#include "preview/frame_grabber.h"
#include "preview/input_timeline.h"
#include "preview/mpeg2_decoder.h"
#include "preview/preview_clip.h"

#include <memory>
#include <utility>

namespace kestrel {

struct ProcessState {
  ProcessState(platform::UserInterface& userInterface, ProgramPaths programPaths)
      : ui(userInterface), paths(std::move(programPaths)) {}

  platform::UserInterface& ui;
  ProgramPaths paths;
  ConversionSettings settings;
  ConversionState conversion;
  InputFileSet inputFiles;
  std::unique_ptr<RecordingInfo> recording = std::make_unique<RecordingInfo>();
  VobuLocatorState locator;
  // The preview decoder's buffers and frame store (about 10 MB), made by
  // the first picture shown (PreviewState): a conversion never takes them.
  std::unique_ptr<PreviewDecoderState> preview;
  // The time text of the last grab, and the clip writer's window and clip path.
  FrameGrabberState grabber;
  PreviewClipState clip;
  // Where the recordings of the input begin and how long they last, for
  // the cut range dialog's times; kept while the input stays the same, so
  // that the dialog opened again goes on where the reading stopped.
  std::unique_ptr<InputTimeline> timeline;
};

// The preview decoder's state, made on first use.
inline PreviewDecoderState& PreviewState(ProcessState& state) {
  if (!state.preview) state.preview = std::make_unique<PreviewDecoderState>();
  return *state.preview;
}

}  // namespace kestrel
