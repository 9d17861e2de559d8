// SPDX-License-Identifier: GPL-2.0-or-later
// The run as a whole: the board operations in order, the report once per
// run whichever way the run ends, and SIGINT at each stage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "seqcaster_test_support.h"

namespace {

// Runs seqcaster from start to end against the simulated board and compares its output, its exit
// status and the board's trace with the expected text. The tests go from a normal run, through
// faults during set-up, to faults in the report or the push, and last to a SIGINT that arrives
// before transmission. Throughout, the report must appear no more than once and the board must be
// released in order, whichever path leads into shutdown.
const char* const kConf = "Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n1 MHz\ngain\n-10.25\nseqlen\n3\n";
const char* const kThreeSamples = "1\t2\n3\t4\n5\t6\n";

// The report for kConf in full. Its device figures are read back from the board, hence the gain of
// -10.25 shows as -10.250000 dB. Another test cuts this text at the gain line, so that label must
// stay unique.
const char* const kReport =
    " (*)\t-----\t-----\t-----\t-----\n"
    "Carrier freq. (Fc):\t    2.40 GHz\n"
    "Sampling freq. (Fsa):\t    3.00 MHz\n"
    "RF Bandwidth (BW):\t    1.00 MHz\n"
    "Hardware gain (gain):\t-10.250000 dB\n"
    "Data path (data):\t\"seq/seq1.txt\"\n"
    "\n"
    "Sequence size (seqlen, nper[1]):\t3 IQ samp. (1 periods)\n"
    "Zeros before seq. (nper[2], zeros[1]):\t0 IQ samp.\n"
    "Zeros after seq.  (nper[3], zeros[2]):\t0 IQ samp.\n"
    "Total buffer size:\t3 (IQ samp.)\n"
    "----\t-----\t-----\t-----\t-----\n";

TEST(RunFlow, NormalRunReportsOnceTransmitsAndReleasesTheBoardInOrder) {
  tx_run run;
  run_seqcaster(&run, kConf, kThreeSamples);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out, std::string("Total sequence length:\t3\n") + kReport + kNotice + kShutdownLines);
  // The settings are written in the order of kConf, and the report reads them back only after the
  // buffer exists. Attribute counts include the terminating NUL: "-10.25" gives 7 and "-10.250000
  // dB" gives 14. The push returns bytes: 3 samples of two 16-bit values are 12.
  EXPECT_EQ(run.trace, std::string(kTxUnitTrace) +
            "write ad9361-phy altvoltage1 out frequency -> 0 = 2400000000\n"
            "write ad9361-phy voltage0 out sampling_frequency -> 0 = 3000000\n"
            "write ad9361-phy voltage0 out rf_bandwidth -> 0 = 1000000\n"
            "write ad9361-phy voltage0 out hardwaregain -> 7 = -10.25\n"
            "create-buffer cf-ad9361-dds-core-lpc 3 cyclic ok\n"
            "read ad9361-phy altvoltage1 out frequency -> 0 = 2400000000\n"
            "read ad9361-phy voltage0 out sampling_frequency -> 0 = 3000000\n"
            "read ad9361-phy voltage0 out rf_bandwidth -> 0 = 1000000\n"
            "read ad9361-phy voltage0 out hardwaregain -> 14 = -10.250000 dB\n"
            "push cf-ad9361-dds-core-lpc 3 -> 12\n"
            "destroy-buffer cf-ad9361-dds-core-lpc\n"
            "disable cf-ad9361-dds-core-lpc voltage0 out\n"
            "disable cf-ad9361-dds-core-lpc voltage1 out\n"
            "destroy-context\n");
}

TEST(RunFlow, ReportWithoutTheChannelsSetUpNeverFound) {
  // Each fault stops set-up at a different step, and the flags say which channels had been found
  // by then. A refused rf_port_select still leaves the radio lines, because its channel was found
  // before the write failed, but the carrier channel had not been looked up yet.
  struct {
    const char* faults;
    const char* err;
    bool carrier, radio;  // which device lines the report can show
  } cases[] = {
      {"no-context", " (!) Error getting pointer: Context [local]\n", false, false},
      {"no-device=ad9361-phy", " (!) Error getting pointer: Device [ad9361-phy]\n", false, false},
      {"no-device=cf-ad9361-dds-core-lpc", " (!) Error getting pointer: Device [cf-ad9361-dds-core-lpc]\n", false,
       false},
      {"no-channel=ad9361-phy/voltage0/out", " (!) Error getting pointer: Channel [voltage0/out]\n", false, false},
      {"refuse=ad9361-phy/voltage0/out/rf_port_select",
       " (!) Error -22 writing attribute \"rf_port_select=A\"\n (!) Value may not be supported.\n", false, true},
      {"no-channel=ad9361-phy/altvoltage1/out", " (!) Error getting pointer: Channel [altvoltage1/out]\n", false,
       true},
      {"no-channel=cf-ad9361-dds-core-lpc/voltage1/out", " (!) Error getting pointer: Channel [voltage1/out]\n",
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    tx_run run;
    run_seqcaster(&run, kConf, kThreeSamples, ends::by_itself, c.faults);
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, 1);
    // The diagnostic, then its reason line (what it says: the fault matrix).
    EXPECT_TRUE(run.result.err.starts_with(std::string(c.err) + " (!) Reason: ")) << run.result.err;
    // Exactly one line more than the diagnostic, so shutdown and its report must add no error of
    // their own.
    EXPECT_EQ(count_of(run.result.err, "\n"), count_of(c.err, "\n") + 1) << run.result.err;
    EXPECT_EQ(count_of(out, kDivider), 1u);
    // These are the board's own values, not those of kConf (2.40 GHz, 3.00 MHz, -10.25 dB): set-up
    // fails before any setting is written.
    EXPECT_EQ(count_of(out, "Carrier freq. (Fc):\t    2.45 GHz\n"), c.carrier ? 1u : 0u);
    EXPECT_EQ(count_of(out, "Sampling freq. (Fsa):\t   30.72 MHz\n"), c.radio ? 1u : 0u);
    EXPECT_EQ(count_of(out, "Hardware gain (gain):\t-10.000000 dB\n"), c.radio ? 1u : 0u);
    EXPECT_TRUE(out.starts_with("\n (/) SHUTDOWN\n (*)\t-----")) << out;
    EXPECT_NE(out.find("Total buffer size:\t0 (IQ samp.)\n"), std::string::npos);
    // substr(15) drops the 15 characters of "\n (/) SHUTDOWN\n", because here the report is
    // printed between that heading and the lines that follow it.
    EXPECT_TRUE(out.ends_with(std::string(kShutdownLines).substr(15))) << out;
  }
}

TEST(RunFlow, FailureInsideTheReportOrThePushEndsTheRunOnce) {
  const std::string unit_lines = std::string(kShutdownLines).substr(15);
  // What is already printed when the gain read fails: everything above the gain line, and nothing
  // of that line itself.
  const std::string report_head(kReport, std::string(kReport).find("Hardware gain"));
  const std::string read_error =
      " (!) Error -5 reading attribute \"hardwaregain\"\n (!) Value may not be supported.\n"
      " (!) Reason: Input/output error\n";
  struct {
    const char* name;
    // Without a value there is no conf/tx.conf, so the run fails on opening it and the report is
    // first printed from shutdown.
    std::optional<std::string> conf;
    const char* faults;
    std::string out;
    std::string err;
  } cases[] = {
      // The report from main: the read fails, shutdown runs once and does
      // not print the report again.
      {"gain read fails in the report from main", kConf, "read-fail=ad9361-phy/voltage0/out/hardwaregain:5",
       "Total sequence length:\t3\n" + report_head + "\n (/) SHUTDOWN\n" + unit_lines, read_error},
      // The report from the shutdown path: the failed read comes back into
      // shutdown, which finishes what it had not done yet.
      {"gain read fails in the report from shutdown", std::nullopt,
       "read-fail=ad9361-phy/voltage0/out/hardwaregain:5",
       "\n (/) SHUTDOWN\n"
       " (*)\t-----\t-----\t-----\t-----\n"
       "Carrier freq. (Fc):\t    2.45 GHz\n"
       "Sampling freq. (Fsa):\t   30.72 MHz\n"
       "RF Bandwidth (BW):\t   18.00 MHz\n" +
           unit_lines,
       " (!) Error getting pointer: opening config file [conf/tx.conf]\n"
       " (!) Reason: No such file or directory\n" +
           read_error},
      {"push fails", kConf, "push-fail",
       "Total sequence length:\t3\n" + std::string(kReport) + " (!) Error pushing buffer -110\n\n (/) SHUTDOWN\n" +
           unit_lines,
       " (!) Reason: Connection timed out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run;
    run_seqcaster(&run, c.conf, kThreeSamples, ends::by_itself, c.faults);
    EXPECT_EQ(run.result.status, 1);
    // The whole text is compared, so a second report or a second shutdown heading fails the test.
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    // Shutdown can be entered again from a failure inside its own report, yet the context must be
    // destroyed once.
    EXPECT_EQ(count_of(run.trace, "destroy-context\n"), 1u);
  }
}

// True while a SIGINT sent to `pid` has not been taken by its handler yet.
bool sigint_pending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // Signal n is bit n - 1 of the kernel's masks, so SIGINT, number 2, is 0x2.
  const unsigned long long bit = 1ull << (SIGINT - 1);
  // SigPnd holds the signals pending for the thread and ShdPnd those for the whole process, where
  // kill() puts them. Both labels are 7 characters long and a hexadecimal mask follows.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
  // Also the answer when the status file cannot be read, so a process that is gone ends the wait.
  return false;
}

TEST(RunFlow, SigintDuringSetUpIsHonouredOnceTransmissionStarts) {
  // The board's trace is a FIFO whose pipe the test has filled, so the
  // program waits in its first board operation, with its handler in place,
  // until the SIGINTs have been taken; a write they cut short would lose
  // trace lines.
  for (int interrupts : {1, 2}) {
    SCOPED_TRACE(interrupts);
    tx_run run;
    write_file(run.dir / "conf/tx.conf", "seqlen\n4\n");
    write_file(run.dir / "seq/seq1.txt", "1\t2\n3\t4\n5\t6\n7\t8\n");
    const std::string trace = run.dir / "trace.fifo";
    full_fifo fifo(trace);
    std::string traced;
    // Declared out here because the thread outlives the callback that starts it. It uses the
    // locals by reference, so it must be joined before they go out of scope and before traced is
    // read.
    std::thread feeder;
    run_options options;
    // More than the feeder's longest waits, about 10 s for the FIFO and 1 s for each signal, so a
    // slow start is not cut off.
    options.timeout_s = 20;
    options.env = {"IIOSIM_TRACE=" + trace, "IIOSIM_CAPTURE=" + (run.dir / "capture")};
    options.started = [&](pid_t pid) {
      feeder = std::thread([&, pid] {
        for (int wait = 0; wait < 2000 && !fifo.holds(pid); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int n = 0; n < interrupts; ++n) {
          kill(pid, SIGINT);
          // Ordinary signals do not queue: a second SIGINT sent while the first is pending would
          // merge with it, and only one notice would appear.
          for (int wait = 0; wait < 500 && sigint_pending(pid); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          // No longer pending means delivered, not finished: this gives the handler time to write
          // its notice while the program is still held at the FIFO.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Emptying the pipe lets the blocked program go on.
        traced = fifo.drain();
      });
    };
    run.result = run_program(SEQCASTER, run.dir.path, options);
    feeder.join();
    std::string notices;
    for (int n = 0; n < interrupts; ++n) notices += kNotice;
    EXPECT_EQ(run.result.status, 0);
    // The notices come before any other output, which shows that the signals were taken during
    // set-up.
    EXPECT_TRUE(run.result.out.starts_with(notices + "Total sequence length:\t4\n (*)")) << run.result.out;
    EXPECT_EQ(count_of(run.result.out, kDivider), 1u);
    // The shutdown lines follow the report directly: the early SIGINT ends the transmission, with
    // no further signal or notice needed.
    EXPECT_TRUE(run.result.out.ends_with(std::string(kDivider) + kShutdownLines)) << run.result.out;
    EXPECT_TRUE(traced.starts_with(kTxUnitTrace)) << traced;
    EXPECT_TRUE(traced.ends_with("push cf-ad9361-dds-core-lpc 4 -> 16\n"
                                 "destroy-buffer cf-ad9361-dds-core-lpc\n"
                                 "disable cf-ad9361-dds-core-lpc voltage0 out\n"
                                 "disable cf-ad9361-dds-core-lpc voltage1 out\n"
                                 "destroy-context\n"))
        << traced;
    // The buffer was still pushed whole, 4 samples or 16 bytes, before the run ended.
    EXPECT_EQ(read_capture(run.dir / "capture"), (std::vector<iq_sample>{{16, 32}, {48, 64}, {80, 96}, {112, 128}}));
  }
}

}  // namespace
