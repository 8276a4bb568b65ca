#include "preview/mpeg2_idct.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kestrel::mpeg2 {
namespace {

// 4096 * sqrt(2) * cos(k * pi / 16), rounded.
constexpr int32_t C1 = 5681;  // 4096 * sqrt(2) * cos(1 * pi / 16)
constexpr int32_t C2 = 5352;  // 4096 * sqrt(2) * cos(2 * pi / 16)
constexpr int32_t C3 = 4816;  // 4096 * sqrt(2) * cos(3 * pi / 16)
constexpr int32_t C4 = 4096;  // 4096 * sqrt(2) * cos(4 * pi / 16)
constexpr int32_t C5 = 3218;  // 4096 * sqrt(2) * cos(5 * pi / 16)
constexpr int32_t C6 = 2217;  // 4096 * sqrt(2) * cos(6 * pi / 16)
constexpr int32_t C7 = 1130;  // 4096 * sqrt(2) * cos(7 * pi / 16)

// Rounding and shift of the column pass and of the row pass.
constexpr int32_t kColumnRound = 2048;
constexpr int kColumnShift = 12;
constexpr int32_t kRowRound = 16384;
constexpr int kRowShift = 15;

// One 1-D transform of x[0], x[stride], ..., x[7 * stride] into y likewise.
template <int32_t Round, int Shift>
inline void Transform1D(const int32_t* x, int inStride, int32_t* y, int outStride) {
  const int32_t x0 = x[0], x1 = x[inStride], x2 = x[2 * inStride], x3 = x[3 * inStride];
  const int32_t x4 = x[4 * inStride], x5 = x[5 * inStride], x6 = x[6 * inStride], x7 = x[7 * inStride];
  const int32_t c = x0 * C4 + Round;
  const int32_t e0 = c + C2 * x2 + C4 * x4 + C6 * x6;
  const int32_t e1 = c + C6 * x2 - C4 * x4 - C2 * x6;
  const int32_t e2 = c - C6 * x2 - C4 * x4 + C2 * x6;
  const int32_t e3 = c - C2 * x2 + C4 * x4 - C6 * x6;
  const int32_t o0 = C1 * x1 + C3 * x3 + C5 * x5 + C7 * x7;
  const int32_t o1 = C3 * x1 - C7 * x3 - C1 * x5 - C5 * x7;
  const int32_t o2 = C5 * x1 - C1 * x3 + C7 * x5 + C3 * x7;
  const int32_t o3 = C7 * x1 - C5 * x3 + C3 * x5 - C1 * x7;
  y[0] = (e0 + o0) >> Shift;
  y[7 * outStride] = (e0 - o0) >> Shift;
  y[outStride] = (e1 + o1) >> Shift;
  y[6 * outStride] = (e1 - o1) >> Shift;
  y[2 * outStride] = (e2 + o2) >> Shift;
  y[5 * outStride] = (e2 - o2) >> Shift;
  y[3 * outStride] = (e3 + o3) >> Shift;
  y[4 * outStride] = (e3 - o3) >> Shift;
}

#if defined(__SSE2__)
// The same arithmetic on 16-bit inputs with 32-bit products and sums
// (pmaddwd), exact because every value stays in range: inputs lie within
// -2048..2047; a column output is at most (2048 * 30606 + 2048) >> 12 =
// 15303 in magnitude (30606 being the largest sum of coefficient
// magnitudes of one output); a row sum is at most 15303 * 30606 + 16384
// < 2^31 and its output at most 14294, so every 16-bit pack is exact.

// Coefficient pairs of the even part (inputs x0, x2 and x4, x6) and the odd
// part (x1, x3 and x5, x7) for outputs 0 to 3, as pmaddwd operands.
alignas(16) constexpr int16_t kEven02[8] = {C4, C2, C4, C6, C4, -C6, C4, -C2};
alignas(16) constexpr int16_t kEven46[8] = {C4, C6, -C4, -C2, -C4, C2, C4, -C6};
alignas(16) constexpr int16_t kOdd13[8] = {C1, C3, C3, -C7, C5, -C1, C7, -C5};
alignas(16) constexpr int16_t kOdd57[8] = {C5, C7, -C1, -C5, C7, C3, C3, -C1};

template <int32_t Round, int Shift>
inline __m128i Transform1DVector(__m128i x) {
  // Pairs (x0, x2), (x1, x3), (x4, x6), (x5, x7) as 32-bit lanes.
  __m128i t = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
  t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i x02 = _mm_shuffle_epi32(t, 0x00);
  const __m128i x13 = _mm_shuffle_epi32(t, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(t, 0xAA);
  const __m128i x57 = _mm_shuffle_epi32(t, 0xFF);
  const __m128i e = _mm_add_epi32(
      _mm_add_epi32(_mm_madd_epi16(x02, _mm_load_si128(reinterpret_cast<const __m128i*>(kEven02))),
                    _mm_madd_epi16(x46, _mm_load_si128(reinterpret_cast<const __m128i*>(kEven46)))),
      _mm_set1_epi32(Round));
  const __m128i o = _mm_add_epi32(_mm_madd_epi16(x13, _mm_load_si128(reinterpret_cast<const __m128i*>(kOdd13))),
                                  _mm_madd_epi16(x57, _mm_load_si128(reinterpret_cast<const __m128i*>(kOdd57))));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(e, o), Shift);   // y0 y1 y2 y3
  const __m128i high = _mm_srai_epi32(_mm_sub_epi32(e, o), Shift);  // y7 y6 y5 y4
  return _mm_packs_epi32(low, _mm_shuffle_epi32(high, _MM_SHUFFLE(0, 1, 2, 3)));
}

// One weight pair (a for the lower input, b for the upper) in every 32-bit
// lane, for pmaddwd on inputs interleaved by unpack.
inline __m128i WeightPair(int32_t a, int32_t b) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(a & 0xFFFF) | (static_cast<uint32_t>(b) << 16)));
}

// The column pass for four columns at once: x02 holds the pairs (x0, x2) of
// those columns, and so on; y receives the eight outputs of each column
// (32-bit). Pairs known to be zero are left out of the sums.
inline void ColumnPassHalf(__m128i x02, __m128i x46, __m128i x13, __m128i x57, bool has46, bool has57,
                           __m128i y[8]) {
  const __m128i round = _mm_set1_epi32(kColumnRound);
  __m128i e0 = _mm_add_epi32(_mm_madd_epi16(x02, WeightPair(C4, C2)), round);
  __m128i e1 = _mm_add_epi32(_mm_madd_epi16(x02, WeightPair(C4, C6)), round);
  __m128i e2 = _mm_add_epi32(_mm_madd_epi16(x02, WeightPair(C4, -C6)), round);
  __m128i e3 = _mm_add_epi32(_mm_madd_epi16(x02, WeightPair(C4, -C2)), round);
  if (has46) {
    e0 = _mm_add_epi32(e0, _mm_madd_epi16(x46, WeightPair(C4, C6)));
    e1 = _mm_add_epi32(e1, _mm_madd_epi16(x46, WeightPair(-C4, -C2)));
    e2 = _mm_add_epi32(e2, _mm_madd_epi16(x46, WeightPair(-C4, C2)));
    e3 = _mm_add_epi32(e3, _mm_madd_epi16(x46, WeightPair(C4, -C6)));
  }
  __m128i o0 = _mm_madd_epi16(x13, WeightPair(C1, C3));
  __m128i o1 = _mm_madd_epi16(x13, WeightPair(C3, -C7));
  __m128i o2 = _mm_madd_epi16(x13, WeightPair(C5, -C1));
  __m128i o3 = _mm_madd_epi16(x13, WeightPair(C7, -C5));
  if (has57) {
    o0 = _mm_add_epi32(o0, _mm_madd_epi16(x57, WeightPair(C5, C7)));
    o1 = _mm_add_epi32(o1, _mm_madd_epi16(x57, WeightPair(-C1, -C5)));
    o2 = _mm_add_epi32(o2, _mm_madd_epi16(x57, WeightPair(C7, C3)));
    o3 = _mm_add_epi32(o3, _mm_madd_epi16(x57, WeightPair(C3, -C1)));
  }
  y[0] = _mm_srai_epi32(_mm_add_epi32(e0, o0), kColumnShift);
  y[7] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), kColumnShift);
  y[1] = _mm_srai_epi32(_mm_add_epi32(e1, o1), kColumnShift);
  y[6] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), kColumnShift);
  y[2] = _mm_srai_epi32(_mm_add_epi32(e2, o2), kColumnShift);
  y[5] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), kColumnShift);
  y[3] = _mm_srai_epi32(_mm_add_epi32(e3, o3), kColumnShift);
  y[4] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), kColumnShift);
}

inline bool AnyNonZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xFFFF; }

// Whether a block holds nothing but x0 and a value m at position 63 with
// m in -1..1 (the commonest intra blocks: DC alone, and mismatch control's
// +-1), which TransformFlatBlock gives exactly.
inline bool IsFlatBlock(const __m128i r[8]) {
  const __m128i lane0 = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lane7 = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m128i rest = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(r[1], r[2]), _mm_or_si128(r[3], r[4])),
      _mm_or_si128(_mm_or_si128(r[5], r[6]), _mm_or_si128(_mm_and_si128(r[0], lane0), _mm_and_si128(r[7], lane7))));
  if (AnyNonZero(rest)) return false;
  const int m = static_cast<int16_t>(_mm_extract_epi16(r[7], 7));
  return m >= -1 && m <= 1;
}

// The two-pass results of a block with only x0 and m (-1..1) at position
// 63. With x0 alone the column pass keeps x0 ((4096 x0 + 2048) >> 12 = x0)
// and the row pass gives (4096 x0 + 16384) >> 15 everywhere. With m, column
// 7 becomes m * {0, -1, 1, -1, 1, -1, 1, 0}, and each row transform sees
// only x0 and that value.
inline void TransformFlatBlock(int32_t x0, int32_t m, __m128i* out) {
  const int32_t e = x0 * C4 + kRowRound;
  const __m128i flat = _mm_set1_epi16(static_cast<int16_t>(e >> kRowShift));
  if (m == 0) {
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(out + i, flat);
    return;
  }
  // Row outputs for x7 = +1 and x7 = -1 (odd weights of x7, outputs 0 to 7).
  const __m128i ev = _mm_set1_epi32(e);
  const __m128i odd03 = _mm_setr_epi32(C7, -C5, C3, -C1);
  const __m128i odd47 = _mm_setr_epi32(C1, -C3, C5, -C7);
  const __m128i p = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(ev, odd03), kRowShift),
                                    _mm_srai_epi32(_mm_add_epi32(ev, odd47), kRowShift));
  const __m128i n = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(ev, odd03), kRowShift),
                                    _mm_srai_epi32(_mm_sub_epi32(ev, odd47), kRowShift));
  const __m128i odd = m == 1 ? n : p;   // rows 1, 3, 5: x7 = -m
  const __m128i even = m == 1 ? p : n;  // rows 2, 4, 6: x7 = m
  _mm_storeu_si128(out + 0, flat);
  _mm_storeu_si128(out + 1, odd);
  _mm_storeu_si128(out + 2, even);
  _mm_storeu_si128(out + 3, odd);
  _mm_storeu_si128(out + 4, even);
  _mm_storeu_si128(out + 5, odd);
  _mm_storeu_si128(out + 6, even);
  _mm_storeu_si128(out + 7, flat);
}

// The full transform, four columns at a time in 32-bit lanes, then row by
// row.
void TransformBlockSse2(const __m128i r[8], __m128i* out) {
  // Column pass on the rows as they are: pairs of rows interleaved give
  // each column's (x0, x2), (x4, x6), (x1, x3), (x5, x7) in 32-bit lanes.
  __m128i low[8];
  __m128i high[8];
  const __m128i x02l = _mm_unpacklo_epi16(r[0], r[2]), x02h = _mm_unpackhi_epi16(r[0], r[2]);
  const __m128i x46l = _mm_unpacklo_epi16(r[4], r[6]), x46h = _mm_unpackhi_epi16(r[4], r[6]);
  const __m128i x13l = _mm_unpacklo_epi16(r[1], r[3]), x13h = _mm_unpackhi_epi16(r[1], r[3]);
  const __m128i x57l = _mm_unpacklo_epi16(r[5], r[7]), x57h = _mm_unpackhi_epi16(r[5], r[7]);
  ColumnPassHalf(x02l, x46l, x13l, x57l, AnyNonZero(x46l), AnyNonZero(x57l), low);
  ColumnPassHalf(x02h, x46h, x13h, x57h, AnyNonZero(x46h), AnyNonZero(x57h), high);
  // Row pass along each row of column outputs.
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(out + i, Transform1DVector<kRowRound, kRowShift>(_mm_packs_epi32(low[i], high[i])));
  }
}

// The same arithmetic with 256-bit registers: the column pass takes all
// eight columns at once (columns 0 to 3 in the lower half, 4 to 7 in the
// upper), the row pass two rows at once (one in each half).
#define KESTREL_AVX2 __attribute__((target("avx2")))

KESTREL_AVX2 inline __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
KESTREL_AVX2 inline __m256i WeightPair256(int32_t a, int32_t b) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(a & 0xFFFF) | (static_cast<uint32_t>(b) << 16)));
}
KESTREL_AVX2 inline __m256i Broadcast(const int16_t (&pairs)[8]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pairs)));
}

KESTREL_AVX2 void TransformBlockAvx2(const __m128i r[8], __m128i* out) {
  const __m256i x02 = Halves(_mm_unpacklo_epi16(r[0], r[2]), _mm_unpackhi_epi16(r[0], r[2]));
  const __m256i x46 = Halves(_mm_unpacklo_epi16(r[4], r[6]), _mm_unpackhi_epi16(r[4], r[6]));
  const __m256i x13 = Halves(_mm_unpacklo_epi16(r[1], r[3]), _mm_unpackhi_epi16(r[1], r[3]));
  const __m256i x57 = Halves(_mm_unpacklo_epi16(r[5], r[7]), _mm_unpackhi_epi16(r[5], r[7]));
  const __m256i round = _mm256_set1_epi32(kColumnRound);
  __m256i e0 = _mm256_add_epi32(_mm256_madd_epi16(x02, WeightPair256(C4, C2)), round);
  __m256i e1 = _mm256_add_epi32(_mm256_madd_epi16(x02, WeightPair256(C4, C6)), round);
  __m256i e2 = _mm256_add_epi32(_mm256_madd_epi16(x02, WeightPair256(C4, -C6)), round);
  __m256i e3 = _mm256_add_epi32(_mm256_madd_epi16(x02, WeightPair256(C4, -C2)), round);
  if (!_mm256_testz_si256(x46, x46)) {
    e0 = _mm256_add_epi32(e0, _mm256_madd_epi16(x46, WeightPair256(C4, C6)));
    e1 = _mm256_add_epi32(e1, _mm256_madd_epi16(x46, WeightPair256(-C4, -C2)));
    e2 = _mm256_add_epi32(e2, _mm256_madd_epi16(x46, WeightPair256(-C4, C2)));
    e3 = _mm256_add_epi32(e3, _mm256_madd_epi16(x46, WeightPair256(C4, -C6)));
  }
  __m256i o0 = _mm256_madd_epi16(x13, WeightPair256(C1, C3));
  __m256i o1 = _mm256_madd_epi16(x13, WeightPair256(C3, -C7));
  __m256i o2 = _mm256_madd_epi16(x13, WeightPair256(C5, -C1));
  __m256i o3 = _mm256_madd_epi16(x13, WeightPair256(C7, -C5));
  if (!_mm256_testz_si256(x57, x57)) {
    o0 = _mm256_add_epi32(o0, _mm256_madd_epi16(x57, WeightPair256(C5, C7)));
    o1 = _mm256_add_epi32(o1, _mm256_madd_epi16(x57, WeightPair256(-C1, -C5)));
    o2 = _mm256_add_epi32(o2, _mm256_madd_epi16(x57, WeightPair256(C7, C3)));
    o3 = _mm256_add_epi32(o3, _mm256_madd_epi16(x57, WeightPair256(C3, -C1)));
  }
  __m256i y[8];
  y[0] = _mm256_srai_epi32(_mm256_add_epi32(e0, o0), kColumnShift);
  y[7] = _mm256_srai_epi32(_mm256_sub_epi32(e0, o0), kColumnShift);
  y[1] = _mm256_srai_epi32(_mm256_add_epi32(e1, o1), kColumnShift);
  y[6] = _mm256_srai_epi32(_mm256_sub_epi32(e1, o1), kColumnShift);
  y[2] = _mm256_srai_epi32(_mm256_add_epi32(e2, o2), kColumnShift);
  y[5] = _mm256_srai_epi32(_mm256_sub_epi32(e2, o2), kColumnShift);
  y[3] = _mm256_srai_epi32(_mm256_add_epi32(e3, o3), kColumnShift);
  y[4] = _mm256_srai_epi32(_mm256_sub_epi32(e3, o3), kColumnShift);

  const __m256i even02 = Broadcast(kEven02), even46 = Broadcast(kEven46);
  const __m256i odd13 = Broadcast(kOdd13), odd57 = Broadcast(kOdd57);
  const __m256i rowRound = _mm256_set1_epi32(kRowRound);
  for (int i = 0; i < 8; i += 2) {
    // Rows i and i + 1 of column outputs, one in each half.
    const __m256i x = _mm256_permute4x64_epi64(_mm256_packs_epi32(y[i], y[i + 1]), _MM_SHUFFLE(3, 1, 2, 0));
    __m256i t = _mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    t = _mm256_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i e = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(t, 0x00), even02),
                                                        _mm256_madd_epi16(_mm256_shuffle_epi32(t, 0xAA), even46)),
                                       rowRound);
    const __m256i o = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi32(t, 0x55), odd13),
                                       _mm256_madd_epi16(_mm256_shuffle_epi32(t, 0xFF), odd57));
    const __m256i lowOut = _mm256_srai_epi32(_mm256_add_epi32(e, o), kRowShift);   // y0 y1 y2 y3
    const __m256i highOut = _mm256_srai_epi32(_mm256_sub_epi32(e, o), kRowShift);  // y7 y6 y5 y4
    const __m256i rows = _mm256_packs_epi32(lowOut, _mm256_shuffle_epi32(highOut, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), rows);
  }
}
#undef KESTREL_AVX2

inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

bool IdctKernelAvailable(IdctKernel kernel) {
#if defined(__SSE2__)
  return kernel != IdctKernel::kAvx2 || HasAvx2();
#else
  return kernel == IdctKernel::kBest || kernel == IdctKernel::kPlain;
#endif
}

void InverseDctOfDc(int16_t* coefficients, int16_t* samples, [[maybe_unused]] IdctKernel kernel) {
#if defined(__SSE2__)
  const int32_t m = coefficients[63];
  if (kernel != IdctKernel::kPlain && m >= -1 && m <= 1) {
    TransformFlatBlock(coefficients[0], m, reinterpret_cast<__m128i*>(samples));
    coefficients[0] = 0;
    coefficients[63] = 0;
    return;
  }
#endif
  InverseDct(coefficients, samples, kernel);
}

void InverseDctScalar(int32_t* block) {
  for (int j = 0; j < 8; ++j) Transform1D<kColumnRound, kColumnShift>(block + j, 8, block + j, 8);
  for (int i = 0; i < 8; ++i) {
    int32_t* row = block + 8 * i;
    Transform1D<kRowRound, kRowShift>(row, 1, row, 1);
  }
}

void InverseDct(int16_t* coefficients, int16_t* samples, [[maybe_unused]] IdctKernel kernel) {
#if defined(__SSE2__)
  if (kernel != IdctKernel::kPlain) {
    __m128i r[8];
    auto* in = reinterpret_cast<__m128i*>(coefficients);
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(in + i);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(in + 0, zero);
    _mm_storeu_si128(in + 1, zero);
    _mm_storeu_si128(in + 2, zero);
    _mm_storeu_si128(in + 3, zero);
    _mm_storeu_si128(in + 4, zero);
    _mm_storeu_si128(in + 5, zero);
    _mm_storeu_si128(in + 6, zero);
    _mm_storeu_si128(in + 7, zero);
    auto* out = reinterpret_cast<__m128i*>(samples);
    if (IsFlatBlock(r)) {
      TransformFlatBlock(static_cast<int16_t>(_mm_cvtsi128_si32(r[0])),
                         static_cast<int16_t>(_mm_extract_epi16(r[7], 7)), out);
      return;
    }
    if (kernel == IdctKernel::kAvx2 || (kernel == IdctKernel::kBest && HasAvx2())) {
      TransformBlockAvx2(r, out);
    } else {
      TransformBlockSse2(r, out);
    }
    return;
  }
#endif
  int32_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = coefficients[i];
  InverseDctScalar(block);
  for (int i = 0; i < 64; ++i) {
    samples[i] = static_cast<int16_t>(block[i]);
    coefficients[i] = 0;
  }
}

}  // namespace kestrel::mpeg2
