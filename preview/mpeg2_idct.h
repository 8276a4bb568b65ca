// Integer 8 x 8 inverse DCT of the preview decoder.
#pragma once

#include <cstdint>

namespace kestrel::mpeg2 {

// The loops of the transform: the best this processor has (kBest), or one
// of them by name, so that tests can hold each against the plain loops.
// Every kernel gives exactly the results of InverseDctScalar.
enum class IdctKernel {
  kBest,
  kPlain,  // scalar C++
  kSse2,   // 128-bit vectors (x86-64)
  kAvx2,   // 256-bit vectors (x86-64 processors with AVX2)
};

// Whether `kernel` can run on this processor.
bool IdctKernelAvailable(IdctKernel kernel);

// Transforms the 64 coefficients of `coefficients` (natural order, each
// within -2048..2047 as inverse quantisation leaves them) into the 64 sample
// values of `samples` (natural order): two separable 1-D passes in 32-bit
// arithmetic, columns first (rounding 2048, shift 12), then rows (rounding
// 16384, shift 15). Every sample fits in 16 bits. The coefficients are left
// all zero, ready for the next block.
void InverseDct(int16_t* coefficients, int16_t* samples, IdctKernel kernel = IdctKernel::kBest);

// InverseDct of a block known to hold no coefficients but the DC one and
// the one at position 63 (an intra block without AC coefficients, after
// mismatch control): the same samples, without reading the whole block.
void InverseDctOfDc(int16_t* coefficients, int16_t* samples, IdctKernel kernel = IdctKernel::kBest);

// The same transform in plain scalar code on 32-bit values in place, one
// 1-D transform at a time, without shortcuts: the reference that every
// kernel of InverseDct matches.
void InverseDctScalar(int32_t* block);

}  // namespace kestrel::mpeg2
