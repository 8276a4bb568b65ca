// The search for the next start code prefix (00 00 01) of a video
// elementary stream, the step that the presentation clock spends most of its
// time in: compressed picture data holds a 01 byte every few hundred bytes,
// so a search for the 01 alone stops far more often than it finds a prefix.
// The vector kernels look at 16 or 32 positions at once for a 01 with two
// zeros in front of it.
#pragma once

#include <cstdint>

namespace kestrel {

// The loops of the search: the best this processor has (kBest), or one of
// them by name, so that tests can hold each against the plain loop. Every
// kernel finds exactly what the plain loop finds.
enum class StartCodeKernel {
  kBest,
  kPlain,  // one byte at a time
  kSse2,   // 16 positions at once (x86-64)
  kAvx2,   // 32 positions at once (x86-64 processors with AVX2)
};

// Whether `kernel` can run on this processor.
bool StartCodeKernelAvailable(StartCodeKernel kernel);

// The first 01 byte in [p, end) that ends a prefix 00 00 01: the two bytes
// in front of it are zero, where those in front of p count as
// `zerosBefore` (0, 1 or 2: how many of the bytes just before p are zero,
// counted back from p). `end` when there is none. Reads nothing outside
// [p, end).
const uint8_t* FindStartCodePrefix(const uint8_t* p, const uint8_t* end, int zerosBefore,
                                   StartCodeKernel kernel = StartCodeKernel::kBest);

}  // namespace kestrel
