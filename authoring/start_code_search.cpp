#include "authoring/start_code_search.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#define KESTREL_HAVE_VECTOR_SEARCH 1
#endif

namespace kestrel {
namespace {

// How many of the (up to two) bytes just before `at` are zero, counted back
// from `at`; the bytes from `from` on are in the buffer, those before it
// count as `zerosBefore`.
int ZerosBehind(const uint8_t* at, const uint8_t* from, int zerosBefore) {
  const std::ptrdiff_t inside = at - from;
  if (inside >= 2) return at[-1] != 0 ? 0 : (at[-2] != 0 ? 1 : 2);
  if (inside == 1) return at[-1] != 0 ? 0 : std::min(zerosBefore + 1, 2);
  return zerosBefore;
}

const uint8_t* FindPlain(const uint8_t* p, const uint8_t* end, int zeros) {
  for (; p < end; ++p) {
    if (*p == 0x01 && zeros >= 2) return p;
    zeros = *p == 0 ? std::min(zeros + 1, 2) : 0;
  }
  return end;
}

#if defined(KESTREL_HAVE_VECTOR_SEARCH)
// The first two positions depend on the bytes before p; from p + 2 on, the
// two bytes in front of every position lie in the buffer, and a vector of
// positions is compared with itself loaded one and two bytes earlier. The
// last few positions go one by one.
const uint8_t* FindSse2(const uint8_t* p, const uint8_t* end, int zerosBefore) {
  const uint8_t* at = p;
  for (; at < end && at < p + 2; ++at) {
    if (*at == 0x01 && ZerosBehind(at, p, zerosBefore) >= 2) return at;
  }
  const __m128i one = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  for (; end - at >= 16; at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i back1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, one), _mm_cmpeq_epi8(_mm_or_si128(back1, back2), zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return at + __builtin_ctz(mask);
  }
  return at == end ? end : FindPlain(at, end, ZerosBehind(at, p, zerosBefore));
}

#define KESTREL_AVX2 __attribute__((target("avx2")))

KESTREL_AVX2 const uint8_t* FindAvx2(const uint8_t* p, const uint8_t* end, int zerosBefore) {
  const uint8_t* at = p;
  for (; at < end && at < p + 2; ++at) {
    if (*at == 0x01 && ZerosBehind(at, p, zerosBefore) >= 2) return at;
  }
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i zero = _mm256_setzero_si256();
  for (; end - at >= 32; at += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i back1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
    const __m256i hit =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, one), _mm256_cmpeq_epi8(_mm256_or_si256(back1, back2), zero));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
    if (mask != 0) return at + __builtin_ctz(mask);
  }
  // Fewer than 32 positions are left: 16 at a time, then one by one.
  return at == end ? end : FindSse2(at, end, ZerosBehind(at, p, zerosBefore));
}
#undef KESTREL_AVX2

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

bool StartCodeKernelAvailable(StartCodeKernel kernel) {
#if defined(KESTREL_HAVE_VECTOR_SEARCH)
  return kernel != StartCodeKernel::kAvx2 || HasAvx2();
#else
  return kernel == StartCodeKernel::kBest || kernel == StartCodeKernel::kPlain;
#endif
}

const uint8_t* FindStartCodePrefix(const uint8_t* p, const uint8_t* end, int zerosBefore,
                                   [[maybe_unused]] StartCodeKernel kernel) {
  if (p >= end) return end;
  zerosBefore = std::clamp(zerosBefore, 0, 2);
#if defined(KESTREL_HAVE_VECTOR_SEARCH)
  if (kernel == StartCodeKernel::kAvx2 || (kernel == StartCodeKernel::kBest && HasAvx2())) {
    return FindAvx2(p, end, zerosBefore);
  }
  if (kernel != StartCodeKernel::kPlain) return FindSse2(p, end, zerosBefore);
#endif
  return FindPlain(p, end, zerosBefore);
}

}  // namespace kestrel
