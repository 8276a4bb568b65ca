// Feeds arbitrary bytes to the management information parser as the data
// read: the input is exactly the bytes the parser may look at. The last
// 2048 bytes also go to the stream-kind test, and all whole sectors to the
// probe of the stream's attributes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvdvr/recording_info.h"
#include "dvdvr/stream_attributes.h"
#include "dvdvr/stream_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* info = new kestrel::RecordingInfo;
  if (kestrel::ParseRecordingInfoBytes(*info, data, size) == 0) {
    // Whatever parsed must be usable as it stands.
    if (info->cellCount < 1 || info->cellCount > kestrel::kMaxRecordingCells) __builtin_trap();
    for (int i = 0; i < info->cellCount; ++i) {
      const int32_t n = info->entryCount[i];
      if (n < 1 || n > kestrel::kMaxEntryPoints) __builtin_trap();
    }
  } else if (info->cellCount != 0) {
    __builtin_trap();
  }
  // The stream-kind test looks at one whole sector and nothing beyond it.
  if (size >= kestrel::kSectorBytes) (void)kestrel::HasOwnNavigationPacks(data + size - kestrel::kSectorBytes);
  // So does the probe, whatever lengths its packets claim.
  kestrel::StreamAttributes found;
  kestrel::ProbeSectors(data + size % kestrel::kSectorBytes, size / kestrel::kSectorBytes, found);
  if (found.sequenceHeaderFound && (found.pictureWidth > 4095 || found.pictureHeight > 4095)) __builtin_trap();
  return 0;
}
