#include "preview/frame_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTREL_HAVE_SSSE3_PATH 1
// Functions built for processors with AVX2, called only where it is there.
#define KESTREL_AVX2 __attribute__((target("avx2")))
#endif

namespace kestrel {
namespace {

constexpr int kMacroblockSamples = 16 * 3;  // samples of one macroblock line

// Colour conversion weights, in 1/256: the ITU-R BT.601 matrix from Y, Cb,
// Cr to R, G, B with Kr = 0.299 and Kb = 0.114 and no range expansion,
//   B = Y + 2 (1 - Kb) U               = Y + 1.772 U
//   G = Y - (2 Kb (1 - Kb) U + 2 Kr (1 - Kr) V) / (1 - Kr - Kb)
//                                      = Y - 0.344136 U - 0.714136 V
//   R = Y + 2 (1 - Kr) V               = Y + 1.402 V
// (U = Cb - 128, V = Cr - 128); 453.6, 88.1 and 358.9 are rounded, 182.8
// is cut to 182.
constexpr int kBlueFromCb = 454;
constexpr int kGreenFromCb = -88;
constexpr int kGreenFromCr = -182;
constexpr int kRedFromCr = 359;

int16_t* StoreLine(int16_t* frame, const FrameStore& store, int pictureLine) {
  return frame + static_cast<ptrdiff_t>(16 * store.mbRows - 1 - pictureLine) * store.rowSamples;
}
const int16_t* StoreLine(const int16_t* frame, const FrameStore& store, int pictureLine) {
  return frame + static_cast<ptrdiff_t>(16 * store.mbRows - 1 - pictureLine) * store.rowSamples;
}

#if defined(KESTREL_HAVE_SSSE3_PATH)
// Averages of 8 samples with truncation toward zero, in 32-bit sums: a
// negative sum is raised by the divisor less one before the arithmetic
// shift. Every average lies within the 16-bit range of its samples, so the
// saturating pack is exact.
template <int kShift>
inline __m128i TruncatedShift(__m128i sum) {
  const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(sum, 31), 32 - kShift);
  return _mm_srai_epi32(_mm_add_epi32(sum, bias), kShift);
}
inline __m128i Widen(__m128i v, bool high) {
  return _mm_srai_epi32(high ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v), 16);
}
inline __m128i Load8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The averaging cases of PredictLine inside the picture, 8 samples a step.
template <bool kHalfX, bool kTwoLines>
void PredictLineSse2(int16_t* dst, const int16_t* pa, const int16_t* pb) {
  for (int i = 0; i < kMacroblockSamples; i += 8) {
    const __m128i a = Load8(pa + i);
    const __m128i a1 = kHalfX ? Load8(pa + i + 3) : a;
    const __m128i b = kTwoLines ? Load8(pb + i) : a;
    const __m128i b1 = kTwoLines && kHalfX ? Load8(pb + i + 3) : a;
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      __m128i sum = Widen(a, h);
      if (kHalfX) sum = _mm_add_epi32(sum, Widen(a1, h));
      if (kTwoLines) sum = _mm_add_epi32(sum, Widen(b, h));
      if (kTwoLines && kHalfX) sum = _mm_add_epi32(sum, Widen(b1, h));
      half[h] = TruncatedShift<(kHalfX && kTwoLines) ? 2 : 1>(sum);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(half[0], half[1]));
  }
}

template <int kShift>
KESTREL_AVX2 inline __m256i TruncatedShift256(__m256i sum) {
  const __m256i bias = _mm256_srli_epi32(_mm256_srai_epi32(sum, 31), 32 - kShift);
  return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), kShift);
}
KESTREL_AVX2 inline __m256i Widen8(const int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The same, 16 samples a step: two groups of 8 widened to 32 bits.
template <bool kHalfX, bool kTwoLines>
KESTREL_AVX2 void PredictLineAvx2(int16_t* dst, const int16_t* pa, const int16_t* pb) {
  for (int i = 0; i < kMacroblockSamples; i += 16) {
    __m256i group[2];
    for (int g = 0; g < 2; ++g) {
      const int at = i + 8 * g;
      __m256i sum = Widen8(pa + at);
      if (kHalfX) sum = _mm256_add_epi32(sum, Widen8(pa + at + 3));
      if (kTwoLines) sum = _mm256_add_epi32(sum, Widen8(pb + at));
      if (kTwoLines && kHalfX) sum = _mm256_add_epi32(sum, Widen8(pb + at + 3));
      group[g] = TruncatedShift256<(kHalfX && kTwoLines) ? 2 : 1>(sum);
    }
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(group[0], group[1]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
  }
}

// The averaging cases with the loops `run`; false for the plain loops.
template <bool kHalfX, bool kTwoLines>
bool PredictLineVector(SampleLoops run, int16_t* dst, const int16_t* pa, const int16_t* pb) {
  if (run == SampleLoops::kAvx2) {
    PredictLineAvx2<kHalfX, kTwoLines>(dst, pa, pb);
    return true;
  }
  if (run == SampleLoops::kSsse3) {
    PredictLineSse2<kHalfX, kTwoLines>(dst, pa, pb);
    return true;
  }
  return false;
}
#endif

// Predicts one macroblock line of 16 pixels from the source lines `a` (and
// `b`, the line below it, for a vertical half sample), starting at pixel
// `x`, with a horizontal half sample when `halfX`. Averages truncate toward
// zero. Pixels left or right of the picture take the edge pixel. `run`
// names the loops (plain or vector) for lines inside the picture.
void PredictLine(int16_t* dst, const int16_t* a, const int16_t* b, int x, int halfX, int pictureWidth,
                 [[maybe_unused]] SampleLoops run) {
  if (x >= 0 && x + 16 + halfX <= pictureWidth) {
    const int16_t* pa = a + 3 * x;
    if (b == nullptr) {
      if (!halfX) {
        std::memcpy(dst, pa, kMacroblockSamples * sizeof(int16_t));
      } else {
#if defined(KESTREL_HAVE_SSSE3_PATH)
        if (PredictLineVector<true, false>(run, dst, pa, nullptr)) return;
#endif
        for (int i = 0; i < kMacroblockSamples; ++i) dst[i] = static_cast<int16_t>((pa[i] + pa[i + 3]) / 2);
      }
    } else {
      const int16_t* pb = b + 3 * x;
      if (!halfX) {
#if defined(KESTREL_HAVE_SSSE3_PATH)
        if (PredictLineVector<false, true>(run, dst, pa, pb)) return;
#endif
        for (int i = 0; i < kMacroblockSamples; ++i) dst[i] = static_cast<int16_t>((pa[i] + pb[i]) / 2);
      } else {
#if defined(KESTREL_HAVE_SSSE3_PATH)
        if (PredictLineVector<true, true>(run, dst, pa, pb)) return;
#endif
        for (int i = 0; i < kMacroblockSamples; ++i) {
          dst[i] = static_cast<int16_t>((pa[i] + pa[i + 3] + pb[i] + pb[i + 3]) / 4);
        }
      }
    }
    return;
  }
  const int last = pictureWidth - 1;
  for (int p = 0; p < 16; ++p) {
    const int x0 = std::clamp(x + p, 0, last);
    const int x1 = std::clamp(x + p + halfX, 0, last);
    for (int s = 0; s < 3; ++s) {
      int sum = a[3 * x0 + s];
      int count = 1;
      if (halfX) {
        sum += a[3 * x1 + s];
        count = 2;
      }
      if (b != nullptr) {
        sum += b[3 * x0 + s];
        if (halfX) sum += b[3 * x1 + s];
        count *= 2;
      }
      dst[3 * p + s] = static_cast<int16_t>(sum / count);
    }
  }
}

void PredictFrameFormat(const FrameStore& store, const int16_t* ref, int16_t* target,
                        const DecodedMacroblock& mb, SampleLoops run) {
  const int pictureWidth = 16 * store.mbColumns;
  const int lastLine = 16 * store.mbRows - 1;
  const int vx = mb.vector[0][0];
  const int vy = mb.vector[0][1];
  const int x = 16 * mb.column + (vx >> 1);  // floor of half the component
  const int halfX = vx & 1;
  const int halfY = vy & 1;
  for (int y = 0; y < 16; ++y) {
    const int line = 16 * mb.row + y;
    const int source = line + (vy >> 1);
    const int16_t* a = StoreLine(ref, store, std::clamp(source, 0, lastLine));
    const int16_t* b = halfY ? StoreLine(ref, store, std::clamp(source + 1, 0, lastLine)) : nullptr;
    PredictLine(StoreLine(target, store, line) + kMacroblockSamples * mb.column, a, b, x, halfX,
                pictureWidth, run);
  }
}

// Field prediction in a frame picture: the even lines from the first
// vector, the odd lines from the second, each from the field its
// motion_vertical_field_select names. Vertical half samples are not
// interpolated: they take the next line of a selected top field and the
// line itself of a selected bottom field.
void PredictFieldFormat(const FrameStore& store, const int16_t* ref, int16_t* target,
                        const DecodedMacroblock& mb, SampleLoops run) {
  const int pictureWidth = 16 * store.mbColumns;
  const int lastFieldLine = 8 * store.mbRows - 1;
  for (int y = 0; y < 16; ++y) {
    const int line = 16 * mb.row + y;
    const int parity = line & 1;
    const int h = mb.vector[parity][0];
    const int v = mb.vector[parity][1];
    const int select = mb.fieldSelect[parity] & 1;
    int fieldLine = (line >> 1) + (v >> 1);
    if ((v & 1) && select == 0) ++fieldLine;
    fieldLine = std::clamp(fieldLine, 0, lastFieldLine);
    const int16_t* a = StoreLine(ref, store, 2 * fieldLine + select);
    PredictLine(StoreLine(target, store, line) + kMacroblockSamples * mb.column, a, nullptr,
                16 * mb.column + (h >> 1), h & 1, pictureWidth, run);
  }
}

// Source rows of macroblock line y (0 to 15): the luminance rows of its
// left and right halves, and the Cb and Cr rows. Luminance comes from
// frame- or field-organised blocks by dct_type; chroma is spread to every
// pixel, frame by frame for progressive frames and field by field otherwise
// (line y takes chroma row 2 * (y / 4) + y % 2).
struct LineSources {
  const int16_t* left;
  const int16_t* right;
  const int16_t* cb;
  const int16_t* cr;
};

inline LineSources SourcesOfLine(const DecodedMacroblock& mb, int y) {
  LineSources s;
  if (mb.dctType == 0) {
    s.left = mb.blocks[(y >> 3) * 2] + (y & 7) * 8;
    s.right = mb.blocks[(y >> 3) * 2 + 1] + (y & 7) * 8;
  } else {
    s.left = mb.blocks[(y & 1) * 2] + (y >> 1) * 8;
    s.right = mb.blocks[(y & 1) * 2 + 1] + (y >> 1) * 8;
  }
  const int chromaRow = mb.progressiveFrame ? (y >> 1) : 2 * (y >> 2) + (y & 1);
  s.cb = mb.blocks[4] + chromaRow * 8;
  s.cr = mb.blocks[5] + chromaRow * 8;
  return s;
}

#if defined(KESTREL_HAVE_SSSE3_PATH)
// The two macroblock lines that take chroma row c (0 to 7): 2c and 2c + 1
// in progressive frames, else the two lines of one field, 4 (c / 2) + c % 2
// and two below.
inline std::array<int, 2> LinesOfChromaRow(const DecodedMacroblock& mb, int c) {
  const int first = mb.progressiveFrame ? 2 * c : 4 * (c >> 1) + (c & 1);
  return {first, first + (mb.progressiveFrame ? 1 : 2)};
}

// Byte shuffles that spread 8 luminance samples (Y0..Y7) or 4 Cb and 4 Cr
// samples (U0..U3 V0..V3) of four pixel pairs over the 24 interleaved
// samples Y0 U0 V0 Y1 U0 V0 ... Y7 U3 V3 (three registers); -1 leaves a
// sample zero.
struct InterleaveMasks {
  alignas(16) int8_t luma[3][16];
  alignas(16) int8_t chroma[3][16];
};
constexpr InterleaveMasks MakeInterleaveMasks() {
  InterleaveMasks m{};
  for (int i = 0; i < 24; ++i) {
    const int pixel = i / 3;
    const int component = i % 3;
    const int luma = component == 0 ? pixel : -1;
    const int chroma = component == 0 ? -1 : (component == 1 ? pixel / 2 : 4 + pixel / 2);
    const int reg = i / 8;
    const int byte = 2 * (i % 8);
    m.luma[reg][byte] = static_cast<int8_t>(luma < 0 ? -1 : 2 * luma);
    m.luma[reg][byte + 1] = static_cast<int8_t>(luma < 0 ? -1 : 2 * luma + 1);
    m.chroma[reg][byte] = static_cast<int8_t>(chroma < 0 ? -1 : 2 * chroma);
    m.chroma[reg][byte + 1] = static_cast<int8_t>(chroma < 0 ? -1 : 2 * chroma + 1);
  }
  return m;
}
constexpr InterleaveMasks kInterleaveMasks = MakeInterleaveMasks();

// ApplyResidual with byte shuffles: the chroma part of each line is formed
// once per chroma row and shared by the two lines that use it.
template <bool kAdd>
__attribute__((target("ssse3"))) void ApplyResidualSsse3(const FrameStore& store, int16_t* target,
                                                         const DecodedMacroblock& mb) {
  int16_t* top = StoreLine(target, store, 16 * mb.row) + kMacroblockSamples * mb.column;
  const __m128i chromaOffset = _mm_set1_epi16(kAdd ? 0 : 128);
  const auto* maskLuma = reinterpret_cast<const __m128i*>(kInterleaveMasks.luma);
  const auto* maskChroma = reinterpret_cast<const __m128i*>(kInterleaveMasks.chroma);
  for (int c = 0; c < 8; ++c) {
    const __m128i cb = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mb.blocks[4] + 8 * c)), chromaOffset);
    const __m128i cr = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mb.blocks[5] + 8 * c)), chromaOffset);
    const __m128i uvLeft = _mm_unpacklo_epi64(cb, cr);   // U0..U3 V0..V3
    const __m128i uvRight = _mm_unpackhi_epi64(cb, cr);  // U4..U7 V4..V7
    __m128i chroma[6];
    for (int i = 0; i < 3; ++i) {
      chroma[i] = _mm_shuffle_epi8(uvLeft, _mm_load_si128(maskChroma + i));
      chroma[3 + i] = _mm_shuffle_epi8(uvRight, _mm_load_si128(maskChroma + i));
    }
    for (const int y : LinesOfChromaRow(mb, c)) {
      const LineSources s = SourcesOfLine(mb, y);
      const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.left));
      const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.right));
      auto* q = reinterpret_cast<__m128i*>(top - static_cast<ptrdiff_t>(y) * store.rowSamples);
      for (int i = 0; i < 3; ++i) {
        __m128i a = _mm_or_si128(_mm_shuffle_epi8(left, _mm_load_si128(maskLuma + i)), chroma[i]);
        __m128i b = _mm_or_si128(_mm_shuffle_epi8(right, _mm_load_si128(maskLuma + i)), chroma[3 + i]);
        if (kAdd) {
          a = _mm_add_epi16(a, _mm_loadu_si128(q + i));
          b = _mm_add_epi16(b, _mm_loadu_si128(q + 3 + i));
        }
        _mm_storeu_si128(q + i, a);
        _mm_storeu_si128(q + 3 + i, b);
      }
    }
  }
}

// The same masks for 256-bit registers: the three registers of a line hold
// 128-bit registers 0 and 1 (left half), 2 (left) and 3 (right), 4 and 5
// (right), so each half of a mask is one of the masks above.
struct InterleaveMasks256 {
  alignas(32) int8_t luma[3][32];
  alignas(32) int8_t chroma[3][32];
};
constexpr InterleaveMasks256 MakeInterleaveMasks256() {
  InterleaveMasks256 m{};
  constexpr int kHalves[3][2] = {{0, 1}, {2, 0}, {1, 2}};
  for (int r = 0; r < 3; ++r) {
    for (int h = 0; h < 2; ++h) {
      for (int b = 0; b < 16; ++b) {
        m.luma[r][16 * h + b] = kInterleaveMasks.luma[kHalves[r][h]][b];
        m.chroma[r][16 * h + b] = kInterleaveMasks.chroma[kHalves[r][h]][b];
      }
    }
  }
  return m;
}
constexpr InterleaveMasks256 kInterleaveMasks256 = MakeInterleaveMasks256();

KESTREL_AVX2 inline __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// ApplyResidual with 256-bit byte shuffles: a line is three registers, the
// first made from the left luminance half alone, the second from both
// halves, the third from the right half.
template <bool kAdd>
KESTREL_AVX2 void ApplyResidualAvx2(const FrameStore& store, int16_t* target, const DecodedMacroblock& mb) {
  int16_t* top = StoreLine(target, store, 16 * mb.row) + kMacroblockSamples * mb.column;
  const __m128i chromaOffset = _mm_set1_epi16(kAdd ? 0 : 128);
  const auto* maskLuma = reinterpret_cast<const __m256i*>(kInterleaveMasks256.luma);
  const auto* maskChroma = reinterpret_cast<const __m256i*>(kInterleaveMasks256.chroma);
  const __m256i lumaA = _mm256_load_si256(maskLuma), lumaB = _mm256_load_si256(maskLuma + 1);
  const __m256i lumaC = _mm256_load_si256(maskLuma + 2);
  const ptrdiff_t rowSamples = store.rowSamples;
  for (int c = 0; c < 8; ++c) {
    const __m128i cb = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mb.blocks[4] + 8 * c)), chromaOffset);
    const __m128i cr = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mb.blocks[5] + 8 * c)), chromaOffset);
    const __m128i uvLeft = _mm_unpacklo_epi64(cb, cr);   // U0..U3 V0..V3
    const __m128i uvRight = _mm_unpackhi_epi64(cb, cr);  // U4..U7 V4..V7
    const __m256i chromaA = _mm256_shuffle_epi8(Halves(uvLeft, uvLeft), _mm256_load_si256(maskChroma));
    const __m256i chromaB = _mm256_shuffle_epi8(Halves(uvLeft, uvRight), _mm256_load_si256(maskChroma + 1));
    const __m256i chromaC = _mm256_shuffle_epi8(Halves(uvRight, uvRight), _mm256_load_si256(maskChroma + 2));
    for (const int y : LinesOfChromaRow(mb, c)) {
      const LineSources s = SourcesOfLine(mb, y);
      const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.left));
      const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.right));
      auto* q = reinterpret_cast<__m256i*>(top - static_cast<ptrdiff_t>(y) * rowSamples);
      __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(Halves(left, left), lumaA), chromaA);
      __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(Halves(left, right), lumaB), chromaB);
      __m256i d = _mm256_or_si256(_mm256_shuffle_epi8(Halves(right, right), lumaC), chromaC);
      if (kAdd) {
        a = _mm256_add_epi16(a, _mm256_loadu_si256(q));
        b = _mm256_add_epi16(b, _mm256_loadu_si256(q + 1));
        d = _mm256_add_epi16(d, _mm256_loadu_si256(q + 2));
      }
      _mm256_storeu_si256(q, a);
      _mm256_storeu_si256(q + 1, b);
      _mm256_storeu_si256(q + 2, d);
    }
  }
}
#endif

// Adds the residual of the six blocks to the prediction (kAdd) or stores it
// as the samples (intra macroblocks, whose chroma loses its offset of 128).
// Sums wrap to 16 bits; nothing is clipped.
template <bool kAdd>
void ApplyResidualPlain(const FrameStore& store, int16_t* target, const DecodedMacroblock& mb) {
  int16_t* p = StoreLine(target, store, 16 * mb.row) + kMacroblockSamples * mb.column;
  const int chromaOffset = kAdd ? 0 : 128;
  for (int y = 0; y < 16; ++y, p -= store.rowSamples) {
    const LineSources s = SourcesOfLine(mb, y);
    for (int x = 0; x < 16; ++x) {
      const int luma = x < 8 ? s.left[x] : s.right[x - 8];
      const int u = s.cb[x >> 1] - chromaOffset;
      const int v = s.cr[x >> 1] - chromaOffset;
      int16_t* q = p + 3 * x;
      q[0] = static_cast<int16_t>((kAdd ? q[0] : 0) + luma);
      q[1] = static_cast<int16_t>((kAdd ? q[1] : 0) + u);
      q[2] = static_cast<int16_t>((kAdd ? q[2] : 0) + v);
    }
  }
}

// The loops that `loops` names on this processor: kBest becomes the widest
// it has, and loops it lacks become the plain ones.
SampleLoops LoopsToRun(SampleLoops loops) {
#if defined(KESTREL_HAVE_SSSE3_PATH)
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (loops == SampleLoops::kBest) return avx2 ? SampleLoops::kAvx2 : (ssse3 ? SampleLoops::kSsse3 : SampleLoops::kPlain);
  if ((loops == SampleLoops::kAvx2 && !avx2) || (loops == SampleLoops::kSsse3 && !ssse3)) return SampleLoops::kPlain;
  return loops;
#else
  (void)loops;
  return SampleLoops::kPlain;
#endif
}

template <bool kAdd>
void ApplyResidual(const FrameStore& store, int16_t* target, const DecodedMacroblock& mb, SampleLoops loops) {
  switch (LoopsToRun(loops)) {
#if defined(KESTREL_HAVE_SSSE3_PATH)
    case SampleLoops::kAvx2: ApplyResidualAvx2<kAdd>(store, target, mb); return;
    case SampleLoops::kSsse3: ApplyResidualSsse3<kAdd>(store, target, mb); return;
#endif
    default: ApplyResidualPlain<kAdd>(store, target, mb); return;
  }
}

#if defined(KESTREL_HAVE_SSSE3_PATH)
// Byte shuffles for the colour conversion of every second pixel, eight
// bitmap pixels from sixteen store pixels (48 samples in six registers):
// the (Cb, Cr) pairs of the four even pixels of each half, the luminance
// of the same pixels in the upper half of 32-bit lanes (sign-extended by a
// shift afterwards), and the byte order blue, green, red of the output.
struct ConvertMasks {
  alignas(16) int8_t chroma[6][16];  // by source register
  alignas(16) int8_t luma[6][16];    // by source register
  alignas(16) int8_t outBlueGreen[2][16];
  alignas(16) int8_t outRed[2][16];
};
constexpr ConvertMasks MakeConvertMasks() {
  ConvertMasks m{};
  for (auto& r : m.chroma) for (auto& b : r) b = -1;
  for (auto& r : m.luma) for (auto& b : r) b = -1;
  for (auto& r : m.outBlueGreen) for (auto& b : r) b = -1;
  for (auto& r : m.outRed) for (auto& b : r) b = -1;
  for (int j = 0; j < 8; ++j) {
    const int lane = j % 4;  // 32-bit lane within its half
    for (int c = 0; c < 2; ++c) {
      const int sample = 6 * j + 1 + c;  // Cb, then Cr
      for (int half = 0; half < 2; ++half) {
        m.chroma[sample / 8][4 * lane + 2 * c + half] = static_cast<int8_t>(2 * (sample % 8) + half);
      }
    }
    const int sample = 6 * j;
    for (int half = 0; half < 2; ++half) {
      m.luma[sample / 8][4 * lane + 2 + half] = static_cast<int8_t>(2 * (sample % 8) + half);
    }
  }
  // Output byte i (0..23) is component i % 3 (blue, green, red) of pixel i / 3;
  // blue and green come from the bytes B0..B7 G0..G7, red from R0..R7.
  for (int i = 0; i < 24; ++i) {
    const int pixel = i / 3;
    const int component = i % 3;
    if (component == 2) {
      m.outRed[i / 16][i % 16] = static_cast<int8_t>(pixel);
    } else {
      m.outBlueGreen[i / 16][i % 16] = static_cast<int8_t>(8 * component + pixel);
    }
  }
  return m;
}
constexpr ConvertMasks kConvertMasks = MakeConvertMasks();

// The weights of Cb (low half) and Cr (high half) as one 32-bit lane.
constexpr int WeightPair(int cb, int cr) {
  return static_cast<int>(static_cast<uint32_t>(cr) << 16 | (static_cast<uint32_t>(cb) & 0xFFFFu));
}

// Converts `count` (a multiple of 8) bitmap pixels of one row from every
// second store pixel, with the integer arithmetic of the plain loop: each
// pixel's (Cb, Cr) pair is one 32-bit lane, so pmaddwd forms the exact sums
// of the weighted U and V; the saturating packs clamp to 0..255.
__attribute__((target("ssse3"))) void ConvertHalvedRowSsse3(const int16_t* sample, uint8_t* out, int count) {
  const auto* chromaMask = reinterpret_cast<const __m128i*>(kConvertMasks.chroma);
  const auto* lumaMask = reinterpret_cast<const __m128i*>(kConvertMasks.luma);
  const auto* blueGreenMask = reinterpret_cast<const __m128i*>(kConvertMasks.outBlueGreen);
  const auto* redMask = reinterpret_cast<const __m128i*>(kConvertMasks.outRed);
  const __m128i blueWeights = _mm_set1_epi32(WeightPair(kBlueFromCb, 0));
  const __m128i greenWeights = _mm_set1_epi32(WeightPair(kGreenFromCb, kGreenFromCr));
  const __m128i redWeights = _mm_set1_epi32(WeightPair(0, kRedFromCr));
  for (int c = 0; c < count; c += 8, sample += 48, out += 24) {
    __m128i src[6];
    for (int i = 0; i < 6; ++i) src[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample) + i);
    __m128i blue[2], green[2], red[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i* s = src + 3 * half;
      const __m128i* cm = chromaMask + 3 * half;
      const __m128i* lm = lumaMask + 3 * half;
      const __m128i uv = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s[0], _mm_load_si128(cm)),
                                                   _mm_shuffle_epi8(s[1], _mm_load_si128(cm + 1))),
                                      _mm_shuffle_epi8(s[2], _mm_load_si128(cm + 2)));
      const __m128i y = _mm_srai_epi32(
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(s[0], _mm_load_si128(lm)),
                                    _mm_shuffle_epi8(s[1], _mm_load_si128(lm + 1))),
                       _mm_shuffle_epi8(s[2], _mm_load_si128(lm + 2))),
          16);
      blue[half] = _mm_add_epi32(y, _mm_srai_epi32(_mm_madd_epi16(uv, blueWeights), 8));
      green[half] = _mm_add_epi32(y, _mm_srai_epi32(_mm_madd_epi16(uv, greenWeights), 8));
      red[half] = _mm_add_epi32(y, _mm_srai_epi32(_mm_madd_epi16(uv, redWeights), 8));
    }
    const __m128i blueGreen = _mm_packus_epi16(_mm_packs_epi32(blue[0], blue[1]), _mm_packs_epi32(green[0], green[1]));
    const __m128i redBytes = _mm_packus_epi16(_mm_packs_epi32(red[0], red[1]), _mm_setzero_si128());
    const __m128i first = _mm_or_si128(_mm_shuffle_epi8(blueGreen, _mm_load_si128(blueGreenMask)),
                                       _mm_shuffle_epi8(redBytes, _mm_load_si128(redMask)));
    const __m128i second = _mm_or_si128(_mm_shuffle_epi8(blueGreen, _mm_load_si128(blueGreenMask + 1)),
                                        _mm_shuffle_epi8(redBytes, _mm_load_si128(redMask + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), second);
  }
}

// ConvertHalvedRowSsse3 on two groups of eight bitmap pixels at once: each
// 128-bit half of a register holds what one 128-bit register holds there,
// the lower half for the first group, the upper half for the second, so
// the same masks and the same arithmetic give the same bytes.
KESTREL_AVX2 inline __m256i InBothHalves(const int8_t* mask) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

KESTREL_AVX2 void ConvertHalvedRowAvx2(const int16_t* sample, uint8_t* out, int count) {
  __m256i chromaMask[6], lumaMask[6];
  for (int i = 0; i < 6; ++i) {
    chromaMask[i] = InBothHalves(kConvertMasks.chroma[i]);
    lumaMask[i] = InBothHalves(kConvertMasks.luma[i]);
  }
  const __m256i blueGreenMask0 = InBothHalves(kConvertMasks.outBlueGreen[0]);
  const __m256i blueGreenMask1 = InBothHalves(kConvertMasks.outBlueGreen[1]);
  const __m256i redMask0 = InBothHalves(kConvertMasks.outRed[0]);
  const __m256i redMask1 = InBothHalves(kConvertMasks.outRed[1]);
  const __m256i blueWeights = _mm256_set1_epi32(WeightPair(kBlueFromCb, 0));
  const __m256i greenWeights = _mm256_set1_epi32(WeightPair(kGreenFromCb, kGreenFromCr));
  const __m256i redWeights = _mm256_set1_epi32(WeightPair(0, kRedFromCr));
  for (int c = 0; c < count; c += 16, sample += 96, out += 48) {
    __m256i src[6];
    for (int i = 0; i < 6; ++i) {
      src[i] = Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sample) + i),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + 48) + i));
    }
    __m256i blue[2], green[2], red[2];
    for (int half = 0; half < 2; ++half) {
      const __m256i* s = src + 3 * half;
      const __m256i* cm = chromaMask + 3 * half;
      const __m256i* lm = lumaMask + 3 * half;
      const __m256i uv = _mm256_or_si256(
          _mm256_or_si256(_mm256_shuffle_epi8(s[0], cm[0]), _mm256_shuffle_epi8(s[1], cm[1])),
          _mm256_shuffle_epi8(s[2], cm[2]));
      const __m256i y = _mm256_srai_epi32(
          _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(s[0], lm[0]), _mm256_shuffle_epi8(s[1], lm[1])),
                          _mm256_shuffle_epi8(s[2], lm[2])),
          16);
      blue[half] = _mm256_add_epi32(y, _mm256_srai_epi32(_mm256_madd_epi16(uv, blueWeights), 8));
      green[half] = _mm256_add_epi32(y, _mm256_srai_epi32(_mm256_madd_epi16(uv, greenWeights), 8));
      red[half] = _mm256_add_epi32(y, _mm256_srai_epi32(_mm256_madd_epi16(uv, redWeights), 8));
    }
    const __m256i blueGreen =
        _mm256_packus_epi16(_mm256_packs_epi32(blue[0], blue[1]), _mm256_packs_epi32(green[0], green[1]));
    const __m256i redBytes = _mm256_packus_epi16(_mm256_packs_epi32(red[0], red[1]), _mm256_setzero_si256());
    const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, blueGreenMask0),
                                          _mm256_shuffle_epi8(redBytes, redMask0));
    const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(blueGreen, blueGreenMask1),
                                           _mm256_shuffle_epi8(redBytes, redMask1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(second, 1));
  }
}
#endif

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool SampleLoopsAvailable(SampleLoops loops) { return loops == SampleLoops::kBest || LoopsToRun(loops) == loops; }

void StartPicture(FrameStore& store, int pictureCodingType, int width, int height) {
  if (pictureCodingType == kPictureTypeI || pictureCodingType == kPictureTypeP) {
    store.forwardIndex = 1 - store.forwardIndex;
    store.targetIndex = 1 - store.forwardIndex;
  } else {
    store.targetIndex = 2;
  }
  if (width <= 0 || height <= 0 || width > kFrameMaxWidth || height > kFrameMaxHeight) {
    width = 0;
    height = 0;
  }
  store.width = width;
  store.height = height;
  store.mbColumns = (width + 15) / 16;
  store.mbRows = (height + 15) / 16;
  store.rowSamples = store.mbColumns * kMacroblockSamples;
  if (pictureCodingType != kPictureTypeI) {
    const size_t used = static_cast<size_t>(store.rowSamples) * 16 * store.mbRows;
    std::memcpy(store.frames[store.targetIndex].data(), store.frames[store.forwardIndex].data(),
                used * sizeof(int16_t));
  }
}

void ReconstructMacroblock(FrameStore& store, const DecodedMacroblock& mb, SampleLoops loops) {
  if (mb.chromaFormat != 1) return;
  if (mb.column < 0 || mb.column >= store.mbColumns || mb.row < 0 || mb.row >= store.mbRows) return;
  int16_t* target = store.frames[store.targetIndex].data();
  const int16_t* ref = store.frames[store.forwardIndex].data();
  if (mb.intra) {
    // Zero plus the residual.
    ApplyResidual<false>(store, target, mb, loops);
    return;
  }
  if (!mb.motionForward) {
    for (int y = 0; y < 16; ++y) {
      const int line = 16 * mb.row + y;
      const size_t offset = static_cast<size_t>(kMacroblockSamples) * mb.column;
      std::memcpy(StoreLine(target, store, line) + offset, StoreLine(ref, store, line) + offset,
                  kMacroblockSamples * sizeof(int16_t));
    }
  } else if (mb.mvFormat == kMvFormatFrame) {
    PredictFrameFormat(store, ref, target, mb, LoopsToRun(loops));
  } else {
    PredictFieldFormat(store, ref, target, mb, LoopsToRun(loops));
  }
  if (mb.pattern) ApplyResidual<true>(store, target, mb, loops);
}

int StoreRowOfBitmapRow(int bitmapRow, int height) {
  constexpr int kRows = PreviewBitmap::kHeight;
  if (bitmapRow < 0 || bitmapRow >= kRows || height <= 0) return -1;
  if (height <= kRows) return bitmapRow < height ? bitmapRow : -1;
  if (height == 2 * kRows) return 2 * bitmapRow;
  // The picture's lines fill the store rows from (aligned height - height)
  // up; the rows below them are the padding of the last macroblock row.
  const int padding = (height + 15) / 16 * 16 - height;
  return padding + bitmapRow * (height - 1) / (kRows - 1);
}

void ConvertPicture(const FrameStore& store, int pictureCounter, int pictureCodingType,
                    [[maybe_unused]] SampleLoops loops) {
  if (pictureCounter < 2 || pictureCodingType == kPictureTypeB || store.bitmapTarget == nullptr) return;
  const int w = std::min(store.width, kConvertMaxWidth);
  // StartPicture keeps the height within the frame (kFrameMaxHeight).
  const int h = store.height;
  const int stepX = w <= PreviewBitmap::kWidth ? 1 : 2;
  const int16_t* frame = store.frames[store.targetIndex].data();
  uint8_t* out = store.bitmapTarget->pixels.data();
  [[maybe_unused]] const SampleLoops run = LoopsToRun(loops);
  for (int row = 0; row < PreviewBitmap::kHeight; ++row, out += PreviewBitmap::kRowBytes) {
    const int d = StoreRowOfBitmapRow(row, h);
    if (d < 0) break;
    const int16_t* sample = frame + static_cast<ptrdiff_t>(d) * store.rowSamples;
    const int columns = (w + stepX - 1) / stepX;
    uint8_t* o = out;
    int c = 0;
#if defined(KESTREL_HAVE_SSSE3_PATH)
    if (stepX == 2 && run != SampleLoops::kPlain) {
      // Sixteen store pixels at a time (32 with AVX2, then 16 for what is
      // left); the last group reads at most up to pixel 2 * columns - 1,
      // within the macroblock-aligned row.
      if (run == SampleLoops::kAvx2) {
        const int wide = columns & ~15;
        ConvertHalvedRowAvx2(sample, o, wide);
        c = wide;
        sample += 6 * wide;
        o += 3 * wide;
      }
      const int count = (columns - c) & ~7;
      ConvertHalvedRowSsse3(sample, o, count);
      c += count;
      sample += 6 * count;
      o += 3 * count;
    }
#endif
    for (; c < columns; ++c, sample += 3 * stepX, o += 3) {
      const int y = sample[0];
      const int u = sample[1];
      const int v = sample[2];
      o[0] = Clamp255(y + ((kBlueFromCb * u) >> 8));
      o[1] = Clamp255(y + ((kGreenFromCb * u + kGreenFromCr * v) >> 8));
      o[2] = Clamp255(y + ((kRedFromCr * v) >> 8));
    }
  }
}

}  // namespace kestrel
