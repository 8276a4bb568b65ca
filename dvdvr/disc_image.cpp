// Extraction of the recording from a disc image: of the image's sectors only
// the MPEG packs are kept, in order; file system structures, information
// files and empty space are dropped.
#include <cstring>

#include "dvdvr/input_file_set.h"
#include "platform/ui.h"

namespace kestrel {

size_t ReadPackSectors(uint8_t* buffer, size_t wanted, platform::FileHandle handle,
                       ConversionProgress& progress, platform::UserInterface& ui, InputReadEnd* end,
                       platform::ReadAheadReader* reader) {
  const platform::WaitStep pump = [&] {
    ui.DispatchWaitingMessages();
    return progress.abortRequested != 1;
  };
  size_t placed = 0;
  InputReadEnd how = InputReadEnd::Filled;
  for (;;) {
    // Only whole sectors are asked for, so that no part of a sector is left
    // behind in the file and nothing lands beyond `wanted`.
    size_t asked = WholeSectorBytes(wanted - placed);
    if (asked == 0) break;
    ui.DispatchWaitingMessages();
    uint8_t* pass = buffer + placed;
    bool failed = false;
    size_t got = reader != nullptr ? reader->Read(handle, pass, asked, &failed, pump)
                                   : platform::RawRead(pass, 1, asked, handle, &failed);
    size_t sectors = got / kSectorBytes;
    progress.sectorsRead += static_cast<int32_t>(sectors);

    size_t kept = 0;
    int32_t dropped = 0;
    for (size_t i = 0; i < sectors; ++i) {
      uint8_t* sector = pass + i * kSectorBytes;
      if (!IsPackSector(sector)) {
        ++dropped;
        continue;
      }
      if (sector != pass + kept) std::memmove(pass + kept, sector, kSectorBytes);
      kept += kSectorBytes;
    }
    AddSectorsDone(progress, dropped);
    placed += kept;
    if (failed) {
      how = InputReadEnd::Failed;
      break;
    }
    if (got < asked) {
      // A read through the reader also comes up short when a stop ended its wait.
      how = reader != nullptr && progress.abortRequested == 1 ? InputReadEnd::Aborted : InputReadEnd::EndOfFile;
      break;
    }
    if (kept == asked) break;
    // Stopped early: the image goes on, so what was placed is no end of it.
    if (progress.abortRequested == 1) {
      how = InputReadEnd::Aborted;
      break;
    }
  }
  if (end != nullptr) *end = how;
  return placed;
}

}  // namespace kestrel
