// SPDX-License-Identifier: GPL-2.0-or-later
// The device access layer as a process sees it: diagnostics, shutdown
// lines, exit status and the board operations, against the simulated board.
#include <gtest/gtest.h>

#include <string>

#include "expected_output.h"
#include "process.h"

namespace {

// Runs the layer driver in one scenario at a time and compares its output, status and board trace
// with expected texts. drive() ties this together: it points the board's trace into the run's own
// directory, passes faults through the environment and reads the trace back after the child has
// ended. The driver disables both units at shutdown, so shutdown_lines(2) is the expected text
// even where one unit or none came up.
const char* const kUnitDown =
    " (*) Destroying buffer\n"
    " (*) Disabling streaming channels\n"
    " (OK) RF unit disabled\n";

std::string shutdown_lines(int units) {
  std::string lines = "\n (/) SHUTDOWN\n";
  for (int i = 0; i < units; ++i) lines += kUnitDown;
  return lines + " (*) Destroying context\n";
}

// Handed around by pointer because temp_dir cannot be copied; the directory and its trace file are
// removed when the test's object goes out of scope.
struct layer_run {
  temp_dir dir;
  run_result result;
  std::string trace;
};

void drive(layer_run* run, const char* scenario, const std::string& faults = "",
           run_options options = {}) {
  options.env.push_back("IIOSIM_TRACE=" + (run->dir / "trace"));
  if (!faults.empty()) options.env.push_back("IIOSIM_FAULTS=" + faults);
  // Replaces any arguments the caller set, whereas the caller's env entries are kept and extended.
  options.args = {scenario};
  run->result = run_program(LAYER_DRIVER, run->dir.path, options);
  run->trace = read_file(run->dir / "trace");
}

TEST(Layer, EmptyShutdownReleasesNothing) {
  layer_run run;
  drive(&run, "empty");
  EXPECT_EQ(run.result.out, shutdown_lines(2));
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.status, 0);
  // The shutdown lines are printed even here, so it is the empty trace that shows the board saw no
  // operation. A trace file that was never created reads as empty too.
  EXPECT_EQ(run.trace, "");
}

TEST(Layer, UnitsComeUpInOrderAndGoDownCompletely) {
  struct {
    const char* scenario;
    const char* unit_trace;
    const char* expected_trace;
  } cases[] = {
      {"rx", kRxUnitTrace,
       "create-buffer cf-ad9361-lpc 1024 noncyclic ok\n"
       "destroy-buffer cf-ad9361-lpc\n"
       "disable cf-ad9361-lpc voltage0 in\n"
       "disable cf-ad9361-lpc voltage1 in\n"
       "destroy-context\n"},
      // A cyclic flag of 2 counts as cyclic.
      {"tx", kTxUnitTrace,
       "create-buffer cf-ad9361-dds-core-lpc 1024 cyclic ok\n"
       "destroy-buffer cf-ad9361-dds-core-lpc\n"
       "disable cf-ad9361-dds-core-lpc voltage0 out\n"
       "disable cf-ad9361-dds-core-lpc voltage1 out\n"
       "destroy-context\n"},
  };
  for (const auto& c : cases) {
    layer_run run;
    drive(&run, c.scenario);
    EXPECT_EQ(run.result.out, shutdown_lines(2)) << c.scenario;
    EXPECT_EQ(run.result.err, "") << c.scenario;
    EXPECT_EQ(run.result.status, 0) << c.scenario;
    EXPECT_EQ(run.trace, std::string(c.unit_trace) + c.expected_trace) << c.scenario;
  }
}

TEST(Layer, SecondUnitSharesTheContext) {
  layer_run run;
  drive(&run, "both");
  EXPECT_NE(run.result.out.find("same context: yes\n"), std::string::npos);
  EXPECT_EQ(run.result.status, 0);
  size_t contexts = 0, phys = 0;
  // The ++at moves one character past a match so that the search goes on to the next. One hit for
  // each text shows that the second unit reused the first one's context and phy device.
  for (size_t at = 0; (at = run.trace.find("context-local", at)) != std::string::npos; ++at) ++contexts;
  for (size_t at = 0; (at = run.trace.find("find-device ad9361-phy", at)) != std::string::npos; ++at) ++phys;
  EXPECT_EQ(contexts, 1u);
  EXPECT_EQ(phys, 1u);
}

TEST(Layer, FailedSetUpNamesWhatIsMissingAndEndsWithStatus1) {
  bool whole = false;
  // Has to run before the table is built, because the first row copies whole: true if the reason
  // is the full text, false if it is only the start.
  const std::string no_context = no_context_reason(&whole);
  struct {
    const char* scenario;
    const char* faults;
    const char* error;
    std::string reason;  // behind " (!) Reason: "; of a lookup only the start, its list of names follows
    bool whole;
    bool context_destroyed;
  } cases[] = {
      {"rx", "no-context", " (!) Error getting pointer: Context [local]\n", no_context, whole, false},
      {"rx", "no-device=cf-ad9361-lpc", " (!) Error getting pointer: Device [cf-ad9361-lpc]\n",
       "no device of that name; the context has ad7291, ad9361-phy, ", false, true},
      {"rx", "no-channel=cf-ad9361-lpc/voltage0/in", " (!) Error getting pointer: Channel [voltage0/in]\n",
       "no input channel of that name; cf-ad9361-lpc has input channels voltage1", false, true},
      {"tx", "no-channel=ad9361-phy/altvoltage1/out", " (!) Error getting pointer: Channel [altvoltage1/out]\n",
       "no output channel of that name; ad9361-phy has output channels ", false, true},
      {"rx", "refuse=ad9361-phy/voltage0/in/rf_port_select",
       " (!) Error -22 writing attribute \"rf_port_select=A_BALANCED\"\n"
       " (!) Value may not be supported.\n",
       "Invalid argument", true, true},
      {"tx", "no-buffer", " (!) Error getting pointer: Buffer [cf-ad9361-dds-core-lpc]\n", "Cannot allocate memory",
       true, true},
  };
  for (const auto& c : cases) {
    layer_run run;
    drive(&run, c.scenario, c.faults);
    // For no-buffer this is the error, then " (!) Reason: Cannot allocate memory" and a newline. A
    // lookup row ends where its list of names begins, so only that start and the final newline are
    // checked.
    const std::string expected = c.error + (" (!) Reason: " + c.reason) + (c.whole ? "\n" : "");
    if (c.whole)
      EXPECT_EQ(run.result.err, expected) << c.faults;
    else
      EXPECT_TRUE(run.result.err.starts_with(expected) && run.result.err.ends_with("\n")) << run.result.err;
    EXPECT_EQ(run.result.out, shutdown_lines(2)) << c.faults;
    EXPECT_EQ(run.result.status, 1) << c.faults;
    // The no-context row alone expects no destroy-context, since no context was obtained, yet its
    // shutdown lines are the same.
    EXPECT_EQ(run.trace.find("destroy-context") != std::string::npos, c.context_destroyed) << c.faults;
    EXPECT_EQ(run.trace.find("push"), std::string::npos) << c.faults;
  }
}

TEST(Layer, EverySigintPrintsTheNoticeAndTheRunEndsNormally) {
  layer_run run;
  run_options options;
  options.interrupt_after = "ready\n";
  // run_program sends these 200 ms apart, and the driver rests for one second after the first,
  // which leaves time for the second before the shutdown begins.
  options.interrupts = 2;
  drive(&run, "wait", "", options);
  EXPECT_EQ(run.result.out, std::string("ready\n") + kNotice + kNotice + shutdown_lines(2));
  EXPECT_EQ(run.result.status, 0);
}

TEST(Layer, WithoutTheSimulatedBoardThereIsNoLocalContext) {
  layer_run run;
  run_options options;
  // LD_LIBRARY_PATH is then not set for the child, so the loader is not pointed at the simulated
  // board's directory.
  options.use_sim = false;
  drive(&run, "rx", "", options);
  bool whole = false;
  const std::string expected = " (!) Error getting pointer: Context [local]\n (!) Reason: " + no_context_reason(&whole);
  if (whole)
    EXPECT_EQ(run.result.err, expected + "\n");
  else
    EXPECT_TRUE(run.result.err.starts_with(expected)) << run.result.err;
  EXPECT_EQ(run.result.out, shutdown_lines(2));
  EXPECT_EQ(run.result.status, 1);
}

}  // namespace
