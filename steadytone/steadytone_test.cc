// SPDX-License-Identifier: GPL-2.0-or-later
// steadytone against the simulated board: the count lines, what each push
// carries, where SIGINT lands, and the set-up failures of its edition.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sender_test_support.h"

namespace {

constexpr size_t kBufferSamples = 1048576;
const std::string kPushLine = "push cf-ad9361-dds-core-lpc 1048576 -> 4194304";

std::string count_line(size_t passes) {
  char line[64];
  std::snprintf(line, sizeof line, "\tTX %8.2f MSmp\n", static_cast<double>(passes * kBufferSamples) / 1000000);
  return line;
}

size_t samples_unlike(const std::vector<iq_sample>& samples, size_t begin, size_t end, iq_sample value) {
  size_t n = 0;
  for (size_t k = begin; k < end && k < samples.size(); ++k) n += samples[k] == value ? 0 : 1;
  return n;
}

TEST(Steadytone, CountsEveryPassAndSendsTheToneFromTheSecondPushOn) {
  sender_run run;
  run_options options;
  options.interrupt_after = count_line(4);
  // The cue is the fourth line, so at least four pushes have been made.
  options.env = {"IIOSIM_CAPTURE_MAX=" + std::to_string(4 * kBufferSamples)};
  run_sender(&run, "steadytone", "", options);

  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(count_line(1) + count_line(2) + count_line(3) + count_line(4),
            "\tTX     1.05 MSmp\n\tTX     2.10 MSmp\n\tTX     3.15 MSmp\n\tTX     4.19 MSmp\n");

  // The notice comes once, where the signal landed: at most the line of
  // the pass it interrupted follows it.
  std::string out = run.result.out;
  const size_t notice = out.find(kNotice);
  ASSERT_NE(notice, std::string::npos) << out;
  out.erase(notice, std::string(kNotice).size());
  EXPECT_LE(count_of(out.substr(notice), "\tTX"), 1u) << run.result.out;

  const size_t pushes = count_of(run.trace, kPushLine);
  ASSERT_GE(pushes, 4u);
  std::string expected;
  for (size_t pass = 1; pass <= pushes; ++pass) expected += count_line(pass);
  EXPECT_EQ(out, expected + kShutdownLines);

  // The first push carries the buffer as created (the board's is zeroed),
  // the later ones the tone written in the pass before.
  ASSERT_EQ(run.capture.size(), 4 * kBufferSamples);
  EXPECT_EQ(samples_unlike(run.capture, 0, kBufferSamples, {0, 0}), 0u);
  EXPECT_EQ(samples_unlike(run.capture, kBufferSamples, 4 * kBufferSamples, {32000, 0}), 0u);
}

// The moments below cannot be told from the program's output (it prints
// nothing before its first count line), so a thread of the test holds the
// program still on a FIFO that the simulated board uses and signals it
// there: no timing is involved.

TEST(Steadytone, SigintDuringSetUpSkipsTheLoop) {
  sender_run run;
  run_sender_interrupted_in_set_up(&run, "steadytone");

  EXPECT_EQ(run.result.out, std::string(kNotice) + kShutdownLines);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_NE(run.trace.find("create-buffer cf-ad9361-dds-core-lpc 1048576 noncyclic ok"), std::string::npos)
      << run.trace;
  EXPECT_EQ(count_of(run.trace, "push "), 0u) << run.trace;
}

TEST(Steadytone, SigintDuringTheFirstPassLetsThatPassFinish) {
  // The set-up's trace lines, as a run whose first push fails leaves them.
  sender_run dry;
  run_sender(&dry, "steadytone", "push-fail");
  const size_t set_up = dry.trace.find('\n', dry.trace.find("create-buffer ")) + 1;
  ASSERT_NE(set_up, std::string::npos + 1) << dry.trace;

  // The trace pipe has room for exactly those lines: the first push cannot
  // return before the test reads, and it is signalled there.
  sender_run run;
  full_fifo trace(run.dir / "trace", set_up);
  const interrupt_plan plan{[&](pid_t pid) { return program_held(trace, pid); }, [&] { run.trace = trace.drain(); }};
  run_sender(&run, "steadytone", "", {}, &plan);

  EXPECT_EQ(run.result.out, std::string(kNotice) + count_line(1) + kShutdownLines);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(count_of(run.trace, kPushLine), 1u) << run.trace;
  const std::vector<iq_sample>& samples = run.capture;
  EXPECT_EQ(samples.size(), kBufferSamples);
  EXPECT_EQ(samples_unlike(samples, 0, samples.size(), {0, 0}), 0u);
}

TEST(Steadytone, AFailedPushEndsTheRunWithStatus1) {
  sender_run run;
  run_sender(&run, "steadytone", "push-fail=2");
  EXPECT_EQ(run.result.out, count_line(1) + count_line(2) + "Error pushing buffer -110\n" + kShutdownLines);
  EXPECT_EQ(run.result.err, "Reason: Connection timed out\n");
  EXPECT_EQ(run.result.status, 1);
}

// Set-up failures: one bare diagnostic on standard error, the three
// shutdown lines, status 1, nothing pushed, and only what exists released.
TEST(Steadytone, SetUpFailuresReportAndReleaseWhatExists) {
  const char* const all_released =
      "destroy-buffer cf-ad9361-dds-core-lpc\n"
      "disable cf-ad9361-dds-core-lpc voltage0 out\n"
      "disable cf-ad9361-dds-core-lpc voltage1 out\n"
      "destroy-context\n";
  const struct {
    const char* faults;
    const char* err;
    const char* released;  // the trace's destroy and disable lines
  } cases[] = {
      {"no-context", "Error getting pointer: Context [local]\n", ""},
      {"no-device=ad9361-phy", "Error getting pointer: Device [ad9361-phy]\n", "destroy-context\n"},
      {"no-device=cf-ad9361-dds-core-lpc", "Error getting pointer: Device [cf-ad9361-dds-core-lpc]\n",
       "destroy-context\n"},
      {"no-channel=ad9361-phy/altvoltage1/out", "Error getting pointer: Channel [altvoltage1/out]\n",
       "destroy-context\n"},
      // voltage0 was found but not yet enabled; it is disabled all the same.
      {"no-channel=cf-ad9361-dds-core-lpc/voltage1/out", "Error getting pointer: Channel [voltage1/out]\n",
       "disable cf-ad9361-dds-core-lpc voltage0 out\ndestroy-context\n"},
      {"refuse=ad9361-phy/voltage0/out/rf_port_select:5",
       "Error -5 writing attribute \"rf_port_select=A\"\nValue may not be supported.\nReason: Input/output error\n",
       "destroy-context\n"},
      {"refuse=ad9361-phy/altvoltage1/out/frequency",
       "Error -22 writing attribute \"frequency=2500000000\"\nValue may not be supported.\nReason: Invalid argument\n",
       "destroy-context\n"},
      {"no-buffer", "Error getting pointer: Buffer [cf-ad9361-dds-core-lpc]\nReason: Cannot allocate memory\n",
       "disable cf-ad9361-dds-core-lpc voltage0 out\ndisable cf-ad9361-dds-core-lpc voltage1 out\n"
       "destroy-context\n"},
      {"sample-size-fail", "Error getting sample size: -22 [cf-ad9361-dds-core-lpc]\nReason: Invalid argument\n",
       all_released},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    sender_run run;
    run_sender(&run, "steadytone", c.faults);
    // A lookup's reason lists what is there (the fault matrix checks it).
    if (std::string(c.err).find("Reason: ") != std::string::npos)
      EXPECT_EQ(run.result.err, c.err);
    else
      EXPECT_TRUE(run.result.err.starts_with(std::string(c.err) + "Reason: ")) << run.result.err;
    EXPECT_EQ(run.result.out, kShutdownLines);
    EXPECT_EQ(run.result.status, 1);
    std::string released;
    for (const auto& line : lines_of(run.trace))
      if (line.rfind("destroy", 0) == 0 || line.rfind("disable", 0) == 0) released += line + "\n";
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(count_of(run.trace, "push "), 0u);
  }
}

}  // namespace
