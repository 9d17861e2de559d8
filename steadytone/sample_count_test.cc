// SPDX-License-Identifier: GPL-2.0-or-later
// The running count: exact past the 32-bit range, printed in its format.
#include "sample_count.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string printed_count() {
  testing::internal::CaptureStdout();
  print_count();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

constexpr ssize_t kPassBytes = 1048576 * 4;  // one whole buffer at 4 bytes a sample

TEST(SampleCount, GrowsByOneBufferAPassAndPrintsInMillions) {
  ntx = 0;
  const char* const lines[] = {"\tTX     1.05 MSmp\n", "\tTX     2.10 MSmp\n", "\tTX     3.15 MSmp\n",
                               "\tTX     4.19 MSmp\n"};
  for (const char* line : lines) {
    count_samples(kPassBytes, 4);
    EXPECT_EQ(printed_count(), line);
  }
  EXPECT_EQ(ntx, 4 * 1048576);
}

// Starting the count just below the wrap of a 32-bit count stands in for
// the 2,047 passes (about 859 s on the board) it takes to get there.
TEST(SampleCount, StaysExactWhereA32BitCountWouldWrap) {
  struct {
    int64_t before;
    int64_t after;
    const char* line;
  } cases[] = {
      {2047LL * 1048576, 2048LL * 1048576, "\tTX  2147.48 MSmp\n"},  // the 2,048th pass
      {4095LL * 1048576, 4096LL * 1048576, "\tTX  4294.97 MSmp\n"},  // past 32 unsigned bits too
      {99999999LL * 1048576, 100000000LL * 1048576, "\tTX 104857600.00 MSmp\n"},  // wider than 8
  };
  for (const auto& c : cases) {
    ntx = c.before;
    count_samples(kPassBytes, 4);
    EXPECT_EQ(ntx, c.after);
    EXPECT_EQ(printed_count(), c.line);
  }
}

}  // namespace
