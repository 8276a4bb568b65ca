// Drives the presentation clock with arbitrary sectors: each 2048 bytes of
// input become a pack, the last one filled up with zeros (so that short
// inputs, where the fuzzer begins, reach the clock too), its start code and
// a video packet header put in front when the first byte asks for them;
// every few packs the open VOBU is closed. Every read stays inside its pack, and the times stay on
// the 33-bit clock.
#include "authoring/presentation_clock.h"
#include "core/conversion_state.h"
#include "dvdvr/program_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrel::kSectorBytes;
  kestrel::PresentationClock clock;
  for (size_t at = 0; at < size; at += kSectorBytes) {
    // A pack of exactly one sector, so that any read past it is caught.
    auto pack = std::make_unique<uint8_t[]>(kSectorBytes);
    std::memset(pack.get(), 0, kSectorBytes);
    std::memcpy(pack.get(), data + at, std::min(kSectorBytes, size - at));
    const uint8_t choice = pack[0];
    if (choice & 1) {
      std::memcpy(pack.get(), kestrel::kPackStartCode, 4);
      uint8_t* pes = pack.get() + kestrel::pack_header::kBytes + (pack[13] & 0x07);
      pes[0] = 0x00;
      pes[1] = 0x00;
      pes[2] = 0x01;
      pes[3] = kestrel::pes_packet::kFirstVideoStream;
      pes[6] = static_cast<uint8_t>(0x80 | (pes[6] & 0x3F));
    }
    kestrel::AddPackToPresentationClock(clock, pack.get());
    if (choice & 2) kestrel::RestartPresentationClock(clock);
    if (choice & 4) {
      const kestrel::VobuPresentation shown = kestrel::FinishVobuPresentation(clock);
      if (shown.start > kestrel::kPtsMask || shown.end > kestrel::kPtsMask) std::abort();
    }
  }
  return 0;
}
