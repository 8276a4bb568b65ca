// Fuzzes the grab path (locator, pack filter, payload copy, decoder), the
// clip writer and the input's timeline on whatever bytes a VOBU may hold. The first four bytes choose
// the locator operation, the sector, whether the input is split into two
// files and where; the rest is the input. Seed it with the first VOBUs of a
// recording (make-dvdvr) so that it starts from real packs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dvdvr/input_file_set.h"
#include "preview/frame_grabber.h"
#include "preview/input_timeline.h"
#include "preview/preview_clip.h"
#include "testing/scripted_ui.h"
#include "testing/temp_folder.h"

namespace {

using namespace kestrel;

struct Rig {
  testing::TempFolder folder;
  VobuLocatorState locator;
  std::unique_ptr<PreviewDecoderState> preview = std::make_unique<PreviewDecoderState>();
  FrameGrabberState grabber;
  PreviewClipState clip;
  PreviewBitmap bitmap;
  Rig() { preview->frames.bitmapTarget = &bitmap; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig& rig = *new Rig;
  if (size < 4) return 0;
  const uint8_t choice = data[0];
  const uint8_t operation = choice % 3;
  const int32_t sector = data[1];
  const bool split = (data[2] & 1) != 0;
  const size_t splitAt = size_t{data[3]} * 512;  // a quarter sector at a time: partial sectors too
  data += 4;
  size -= 4;

  const std::string first = rig.folder.File(split ? "VR_MOVIE.VR1" : "VR_MOVIE.VRO");
  const size_t firstBytes = split && splitAt < size ? splitAt : size;
  testing::WriteWholeFile(first, data, firstBytes);
  if (split) testing::WriteWholeFile(rig.folder.File("VR_MOVIE.VR2"), data + firstBytes, size - firstBytes);

  ConversionSettings settings;
  settings.readFollowingFiles = 1;
  InputFileSet set;
  OpenInputFileSet(set, first.c_str(), settings);

  testing::ScriptedUserInterface ui;
  FilePosition continuation;
  int located = 1;
  switch (operation) {
    case 0:
      located = LocateVobuAtOrAfter(set, rig.locator, sector, LocateStart, continuation);
      break;
    case 1:
      located = LocatePreviousVobu(set, rig.locator, sector, LocateEnd, continuation);
      break;
    default:
      located = LocateNextVobu(set, rig.locator, sector, LocateStart, continuation);
      break;
  }
  if (located == 0) {
    GrabFrame(ui, set, rig.locator, *rig.preview, rig.grabber, continuation);
    // Again without the preload: everything through the file reads.
    rig.locator.preloadCount = 0;
    GrabFrame(ui, set, rig.locator, *rig.preview, rig.grabber, continuation);
  }
  if (set.fileCount > 0 && set.totalSectors > 0) {
    const FilePosition at = MapAbsoluteSector(set, sector < set.totalSectors ? sector : set.totalSectors - 1);
    WritePreviewClip(ui, set, rig.folder.path(), choice % 21, rig.clip, at, (choice & 0x80) != 0);
  }
  const std::unique_ptr<InputTimeline> timeline = BeginInputTimeline(set);
  while (ExtendInputTimeline(*timeline)) {
  }
  InputTimeOfVobu(*timeline, sector, rig.grabber.timeScr);
  return 0;
}
