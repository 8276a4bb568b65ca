// Every inverse DCT kernel this processor runs against the scalar one, bit
// for bit, on random blocks of every sparsity up to full blocks at the
// extremes of the coefficient range (and the flat intra blocks the vector
// kernels take a shortcut for); and the scalar one against a floating-point
// IDCT. Blocks of the DC coefficient alone, which the decoder hands over
// as such, are checked for every DC value.
#include "preview/mpeg2_idct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace kestrel::mpeg2 {
namespace {

class Mpeg2IdctKernelTest : public ::testing::TestWithParam<IdctKernel> {};

TEST_P(Mpeg2IdctKernelTest, EqualsScalarTransform) {
  if (!IdctKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  std::mt19937 random(12345);
  for (int trial = 0; trial < 20000; ++trial) {
    int32_t a[64] = {};
    const int count = 1 + trial % 64;
    const int range = trial % 3 == 0 ? 2048 : (trial % 3 == 1 ? 256 : 8);
    // Coefficients in the upper rows or columns only every other time, so
    // that blocks with empty row pairs of either half come up.
    const int rows = trial % 4 == 1 ? 4 : 8;
    for (int k = 0; k < count; ++k) {
      const int n = static_cast<int>(random() % (8 * rows));
      a[n] = static_cast<int32_t>(random() % (2 * range)) - range;
    }
    if (trial % 5 == 0) {
      // Flat intra block: DC and mismatch control's +-1 at position 63, or
      // another value there, or one more coefficient beside them.
      std::fill(a, a + 64, 0);
      a[0] = static_cast<int32_t>(random() % 4096) - 2048;
      const int32_t lasts[] = {1, -1, 0, 2, -3};
      a[63] = lasts[(trial / 5) % 5];
      if (trial % 15 == 0) a[random() % 64] = 1;
    }
    if (trial % 97 == 0) {
      for (int n = 0; n < 64; ++n) a[n] = (n + trial) % 2 ? 2047 : -2048;
    }
    int16_t coefficients[64];
    for (int n = 0; n < 64; ++n) coefficients[n] = static_cast<int16_t>(a[n]);
    int16_t samples[64];
    InverseDct(coefficients, samples, GetParam());
    InverseDctScalar(a);
    for (int n = 0; n < 64; ++n) {
      ASSERT_EQ(samples[n], a[n]) << "trial " << trial << " position " << n;
      ASSERT_EQ(coefficients[n], 0) << "the coefficients are left cleared";
    }
  }
}

TEST_P(Mpeg2IdctKernelTest, BlocksOfTheDcAloneEqualScalarTransform) {
  if (!IdctKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  // Every DC value, with what mismatch control leaves at position 63 (and
  // values it never leaves there, which take the full transform).
  for (int32_t dc = -2048; dc < 2048; ++dc) {
    for (const int32_t last : {0, 1, -1, 2, -2047}) {
      int32_t a[64] = {};
      a[0] = dc;
      a[63] = last;
      int16_t coefficients[64];
      for (int n = 0; n < 64; ++n) coefficients[n] = static_cast<int16_t>(a[n]);
      int16_t samples[64];
      InverseDctOfDc(coefficients, samples, GetParam());
      InverseDctScalar(a);
      for (int n = 0; n < 64; ++n) {
        ASSERT_EQ(samples[n], a[n]) << "dc " << dc << " last " << last << " position " << n;
        ASSERT_EQ(coefficients[n], 0) << "the coefficients are left cleared";
      }
    }
  }
}

std::string KernelName(const ::testing::TestParamInfo<IdctKernel>& info) {
  static constexpr const char* kNames[] = {"Best", "Plain", "Sse2", "Avx2"};
  return kNames[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(Kernels, Mpeg2IdctKernelTest,
                         ::testing::Values(IdctKernel::kBest, IdctKernel::kPlain, IdctKernel::kSse2, IdctKernel::kAvx2),
                         KernelName);

TEST(Mpeg2IdctTest, ScalarTransformIsCloseToTheExactIdct) {
  std::mt19937 random(777);
  double worst = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    int32_t block[64];
    for (int& v : block) v = static_cast<int32_t>(random() % 512) - 256;
    double exact[64];
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * block[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
          }
        }
        exact[8 * y + x] = sum / 4;
      }
    }
    InverseDctScalar(block);
    for (int n = 0; n < 64; ++n) worst = std::max(worst, std::abs(block[n] - exact[n]));
  }
  EXPECT_LE(worst, 2.0);
}

}  // namespace
}  // namespace kestrel::mpeg2
