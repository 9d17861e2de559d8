// SPDX-License-Identifier: GPL-2.0-or-later
// The buffer layout (zero runs in samples or periods, repeated periods) as
// the report states it and as the board receives it.
#include <gtest/gtest.h>

#include "seqcaster_test_support.h"

namespace {

// Runs seqcaster on small sample files and checks both the printed report and the buffer that the
// simulated board captured. The expected buffer is a run of zeros, the sequence once per period,
// then a second run of zeros. Samples reach the board multiplied by 16, so kScaled is what
// kSequence has to turn into.
const std::vector<iq_sample> kSequence = {{1, -1}, {2, -2}, {3, -3}};
const std::vector<iq_sample> kScaled = {{16, -16}, {32, -32}, {48, -48}};

TEST(Layout, ZeroRunsAndPeriodsFromZerosAndNperInFileOrder) {
  // pre and post are in samples even where the report counts periods. A later key replaces only
  // the values it gives: with "nper 2 1 1" and then "zeros 5", the leading run becomes 5 samples
  // while the trailing one stays 1 period, so the total is 5 + 2 x 3 + 3 = 14.
  struct {
    const char* lines;  // after "seqlen" 3
    size_t pre;
    const char* pre_report;
    size_t periods;
    size_t post;
    const char* post_report;
    size_t total;
  } cases[] = {
      {"", 0, "0 IQ samp.", 1, 0, "0 IQ samp.", 3},
      {"nper\n2\nzeros\n2 1\n", 2, "2 IQ samp.", 2, 1, "1 IQ samp.", 9},
      {"zeros\n2 1\nnper\n2\n", 2, "2 IQ samp.", 2, 1, "1 IQ samp.", 9},
      {"zeros\n2 1\nnper\n2 1 1\n", 3, "1 periods", 2, 3, "1 periods", 12},
      {"nper\n2 1 1\nzeros\n2 1\n", 2, "2 IQ samp.", 2, 1, "1 IQ samp.", 9},
      {"nper\n2 1 1\nzeros\n5\n", 5, "5 IQ samp.", 2, 3, "1 periods", 14},
      {"zeros\n4 4\nnper\n1 2\n", 6, "2 periods", 1, 4, "4 IQ samp.", 13},
      {"nper\n3 0 2\n", 0, "0 periods", 3, 6, "2 periods", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    tx_run run;
    run_seqcaster(&run, std::string("seqlen\n3\n") + c.lines, sample_file(kSequence));
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(line_after(out, "Sequence size (seqlen, nper[1]):\t"),
              "3 IQ samp. (" + std::to_string(c.periods) + " periods)");
    EXPECT_EQ(line_after(out, "Zeros before seq. (nper[2], zeros[1]):\t"), c.pre_report);
    EXPECT_EQ(line_after(out, "Zeros after seq.  (nper[3], zeros[2]):\t"), c.post_report);
    EXPECT_EQ(line_after(out, "Total buffer size:\t"), std::to_string(c.total) + " (IQ samp.)");
    // The zero runs do not count here: 2 periods of 3 samples give 6 whatever surrounds them.
    EXPECT_EQ(line_after(out, "Total sequence length:\t"), std::to_string(3 * c.periods));
    EXPECT_EQ(run.capture, layout(c.pre, kScaled, c.periods, c.post));
  }
}

TEST(Layout, WorkedExampleSampleBySample) {
  tx_run run;
  run_seqcaster(&run, "seqlen\n3\nnper\n2\nzeros\n2 1\n", "1\t2\n3\t4\n5\t6\n");
  EXPECT_EQ(run.result.status, 0);
  EXPECT_NE(run.result.out.find("Total sequence length:\t6\n"), std::string::npos);
  // Two zeros, the three scaled samples twice, one zero: 2 + 2 x 3 + 1 = 9, which is also the
  // length the buffer must be created with.
  const std::vector<iq_sample> expected = {{0, 0},   {0, 0},   {16, 32}, {48, 64}, {80, 96},
                                           {16, 32}, {48, 64}, {80, 96}, {0, 0}};
  EXPECT_EQ(run.capture, expected);
  EXPECT_EQ(count_of(run.trace, "create-buffer cf-ad9361-dds-core-lpc 9 cyclic ok\n"), 1u);
}

TEST(Layout, PeriodsRepeatTheScaledFirstPeriodIncludingWrappedValues) {
  // 16 x value in 16 bits: 2047 and -2048 are the ends of the exact range,
  // 2048 wraps to the most negative word and 4096 to 0.
  tx_run run;
  run_seqcaster(&run, "seqlen\n4\nnper\n3\n", "2047\t-2048\n2048\t0\n4096\t4096\n-1\t1\n");
  EXPECT_EQ(run.result.status, 0);
  const std::vector<iq_sample> period = {{32752, -32768}, {-32768, 0}, {0, 0}, {-16, 16}};
  // 12 elements in all, the wrapped ones alike in every period.
  EXPECT_EQ(run.capture, layout(0, period, 3, 0));
}

}  // namespace
