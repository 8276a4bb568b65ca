// Every kernel of the start code search against the plain loop, and the
// plain loop against the prefixes written into a buffer: at every position
// of the buffer's start and end, with every count of zeros before it, in
// bytes made mostly of 00 and 01 so that near misses (00 01, 00 00 00 01,
// 01 00 00 01) are everywhere.
#include "authoring/start_code_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// Positions of the prefixes' 01 bytes, by the definition: a 01 with two
// zeros before it, those before the buffer counted as `zerosBefore`.
std::vector<size_t> PrefixesByDefinition(const std::vector<uint8_t>& bytes, size_t from, size_t to,
                                         int zerosBefore) {
  std::vector<size_t> found;
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0x01) continue;
    const bool zero1 = i >= from + 1 ? bytes[i - 1] == 0 : zerosBefore >= 1;
    const bool zero2 = i >= from + 2 ? bytes[i - 2] == 0 : (i == from + 1 ? zerosBefore >= 1 : zerosBefore >= 2);
    if (zero1 && zero2) found.push_back(i);
  }
  return found;
}

// Every prefix from `from` to `to`, one search after another, as the clock
// searches on from the byte after each 01.
std::vector<size_t> PrefixesFound(const std::vector<uint8_t>& bytes, size_t from, size_t to, int zerosBefore,
                                  StartCodeKernel kernel) {
  std::vector<size_t> found;
  const uint8_t* const base = bytes.data();
  const uint8_t* p = base + from;
  const uint8_t* const end = base + to;
  int zeros = zerosBefore;
  for (;;) {
    const uint8_t* one = FindStartCodePrefix(p, end, zeros, kernel);
    if (one == end) return found;
    EXPECT_GE(one, p);
    EXPECT_LT(one, end);
    found.push_back(static_cast<size_t>(one - base));
    p = one + 1;
    zeros = 0;
  }
}

// Bytes where 00 and 01 are common, as in the worst of compressed data.
std::vector<uint8_t> NearMisses(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    const uint32_t r = random() % 8;
    b = r < 4 ? 0x00 : (r < 6 ? 0x01 : static_cast<uint8_t>(random()));
  }
  return bytes;
}

class StartCodeKernelTest : public ::testing::TestWithParam<StartCodeKernel> {};

TEST_P(StartCodeKernelTest, FindsEveryPrefixAndNothingElse) {
  if (!StartCodeKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  const std::vector<uint8_t> bytes = NearMisses(300, 7);
  // Every start and end within the first and last 40 bytes: every alignment
  // and every length that leaves the vector loops partial or empty.
  for (size_t from = 0; from < 40; ++from) {
    for (size_t to = from; to <= bytes.size(); to += (to < from + 70 || to + 40 > bytes.size()) ? 1 : 17) {
      for (int zeros = 0; zeros <= 2; ++zeros) {
        SCOPED_TRACE("bytes " + std::to_string(from) + " to " + std::to_string(to) + ", zeros before " +
                     std::to_string(zeros));
        EXPECT_EQ(PrefixesFound(bytes, from, to, zeros, GetParam()), PrefixesByDefinition(bytes, from, to, zeros));
      }
    }
  }
}

TEST_P(StartCodeKernelTest, LongStretchesWithoutAPrefix) {
  if (!StartCodeKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  // Compressed data: no prefix for thousands of bytes, 01 and 00 01 all
  // over, then a prefix at each position of a vector, and one that only the
  // zeros before the buffer complete.
  std::vector<uint8_t> bytes(4096, 0xA5);
  for (size_t i = 0; i + 2 < bytes.size(); i += 37) bytes[i] = 0x01;
  for (size_t i = 5; i + 3 < bytes.size(); i += 53) {
    bytes[i] = 0x00;
    bytes[i + 1] = 0x01;
  }
  EXPECT_EQ(PrefixesFound(bytes, 0, bytes.size(), 0, GetParam()), std::vector<size_t>{});
  for (size_t at = 3000; at < 3040; ++at) {
    std::vector<uint8_t> one = bytes;
    one[at - 2] = 0x00;
    one[at - 1] = 0x00;
    one[at] = 0x01;
    EXPECT_EQ(PrefixesFound(one, 0, one.size(), 0, GetParam()), PrefixesByDefinition(one, 0, one.size(), 0))
        << "prefix ending at " << at;
  }
  std::vector<uint8_t> split = bytes;
  split[0] = 0x00;
  split[1] = 0x01;
  EXPECT_EQ(PrefixesFound(split, 0, split.size(), 1, GetParam()), std::vector<size_t>{1});
  EXPECT_EQ(PrefixesFound(split, 1, split.size(), 2, GetParam()), std::vector<size_t>{1});
  EXPECT_EQ(PrefixesFound(split, 1, split.size(), 1, GetParam()), std::vector<size_t>{});
}

TEST_P(StartCodeKernelTest, AgreesWithThePlainLoopOnLargeBuffers) {
  if (!StartCodeKernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the kernel's instructions";
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const std::vector<uint8_t> bytes = NearMisses(5000 + seed * 13, seed);
    const size_t from = seed % 7;
    const int zeros = static_cast<int>(seed % 3);
    EXPECT_EQ(PrefixesFound(bytes, from, bytes.size(), zeros, GetParam()),
              PrefixesFound(bytes, from, bytes.size(), zeros, StartCodeKernel::kPlain))
        << "seed " << seed;
  }
}

std::string KernelName(const ::testing::TestParamInfo<StartCodeKernel>& info) {
  switch (info.param) {
    case StartCodeKernel::kBest: return "Best";
    case StartCodeKernel::kPlain: return "Plain";
    case StartCodeKernel::kSse2: return "Sse2";
    case StartCodeKernel::kAvx2: return "Avx2";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kernels, StartCodeKernelTest,
                         ::testing::Values(StartCodeKernel::kBest, StartCodeKernel::kPlain, StartCodeKernel::kSse2,
                                           StartCodeKernel::kAvx2),
                         KernelName);

}  // namespace
}  // namespace kestrel
