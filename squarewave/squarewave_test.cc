// SPDX-License-Identifier: GPL-2.0-or-later
// squarewave against the simulated board: the cyclic buffer it sends, the
// one push, the way it stops, and the failures that end it before a push.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sender_test_support.h"

namespace {

constexpr iq_sample kHigh{32000, 0};
constexpr iq_sample kLow{-32000, 0};

std::vector<iq_sample> square_wave() {
  std::vector<iq_sample> samples;
  for (int period = 0; period < 100; ++period) {
    samples.insert(samples.end(), 50, kHigh);
    samples.insert(samples.end(), 50, kLow);
  }
  return samples;
}

void expect_one_square_wave(const sender_run& run) {
  EXPECT_EQ(run.capture, square_wave());
  ASSERT_EQ(run.capture.size(), 10000u);
  EXPECT_EQ(std::count(run.capture.begin(), run.capture.end(), kHigh), 5000);
  EXPECT_EQ(run.capture.front(), kHigh);
  EXPECT_EQ(run.capture.back(), kLow);  // so the repetition has no seam
  EXPECT_EQ(count_of(run.capture_meta, "\"core:sample_start\""), 1u) << run.capture_meta;
  EXPECT_EQ(count_of(run.capture_meta, "\"iiosim:cyclic\": true"), 1u) << run.capture_meta;
}

// The program prints nothing while it waits, so the test signals it once
// the board's trace shows the push.
TEST(Squarewave, PushesOneCyclicSquareWaveAndStopsOnSigint) {
  sender_run run;
  const std::string trace = run.dir / "trace";
  const interrupt_plan plan{[&](pid_t) { return file_shows(trace, "push "); }, {}};
  run_sender(&run, "squarewave", "", {}, &plan);

  EXPECT_EQ(run.result.out, std::string(kNotice) + kShutdownLines);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.status, 0);
  expect_one_square_wave(run);
  // Port, bandwidth and rate go to the RF channel before the carrier goes
  // to the LO; all of them before the streams are enabled.
  EXPECT_EQ(run.trace,
            "context-local ok\n"
            "find-device ad9361-phy ok\n"
            "find-device cf-ad9361-dds-core-lpc ok\n"
            "find-channel ad9361-phy voltage0 out ok\n"
            "write ad9361-phy voltage0 out rf_port_select -> 2 = A\n"
            "write ad9361-phy voltage0 out rf_bandwidth -> 0 = 1500000\n"
            "write ad9361-phy voltage0 out sampling_frequency -> 0 = 2500000\n"
            "find-channel ad9361-phy altvoltage1 out ok\n"
            "write ad9361-phy altvoltage1 out frequency -> 0 = 2500000000\n"
            "find-channel cf-ad9361-dds-core-lpc voltage0 out ok\n"
            "find-channel cf-ad9361-dds-core-lpc voltage1 out ok\n"
            "enable cf-ad9361-dds-core-lpc voltage0 out\n"
            "enable cf-ad9361-dds-core-lpc voltage1 out\n"
            "create-buffer cf-ad9361-dds-core-lpc 10000 cyclic ok\n"
            "push cf-ad9361-dds-core-lpc 10000 -> 40000\n"
            "destroy-buffer cf-ad9361-dds-core-lpc\n"
            "disable cf-ad9361-dds-core-lpc voltage0 out\n"
            "disable cf-ad9361-dds-core-lpc voltage1 out\n"
            "destroy-context\n");
}

TEST(Squarewave, SigintDuringSetUpStillFillsAndPushes) {
  sender_run run;
  run_sender_interrupted_in_set_up(&run, "squarewave");

  EXPECT_EQ(run.result.out, std::string(kNotice) + kShutdownLines);
  EXPECT_EQ(run.result.status, 0);
  expect_one_square_wave(run);
}

TEST(Squarewave, BufferFailuresEndTheRunWithStatus1) {
  const struct {
    const char* faults;
    const char* out;
    const char* err;
    size_t pushes;
  } cases[] = {
      {"no-buffer", "", "Error getting pointer: Buffer [cf-ad9361-dds-core-lpc]\nReason: Cannot allocate memory\n", 0},
      {"sample-size-fail", "", "Error getting sample size: -22 [cf-ad9361-dds-core-lpc]\nReason: Invalid argument\n",
       0},
      {"push-fail", "Error pushing buffer -110\n", "Reason: Connection timed out\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    sender_run run;
    run_sender(&run, "squarewave", c.faults);
    EXPECT_EQ(run.result.out, std::string(c.out) + kShutdownLines);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(count_of(run.trace, "push "), c.pushes) << run.trace;
  }
}

}  // namespace
