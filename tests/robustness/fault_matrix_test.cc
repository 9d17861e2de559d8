// SPDX-License-Identifier: GPL-2.0-or-later
// Every program against every fault of the simulated board it can meet:
// the one diagnostic and its stream, the reason line after it on standard
// error, the shutdown lines once and last, the status, and from the trace
// the release of exactly what was acquired.
// Also what each program does with arguments (answers without touching the
// board) and with the stop requests of kill, a service manager and a lost
// terminal.
#include <gtest/gtest.h>

#include <csignal>

#include "expected_output.h"
#include "program_dir.h"

namespace {

struct fault_case {
  std::string faults;
  std::string diagnostic;
  bool on_stdout;  // else on stderr
  std::string reason;  // the text of the reason line; for a lookup, its start, a list of names following
  std::string listed = {}, unlisted = {};  // a lookup's list holds the one and not the other
};

// The names of a reason line's list: ", " between them, after `start`.
std::vector<std::string> names_after(const std::string& line, const std::string& start) {
  std::vector<std::string> names;
  if (!line.starts_with(start)) return names;
  std::string rest = line.substr(start.size());
  for (size_t at; (at = rest.find(", ")) != std::string::npos; rest = rest.substr(at + 2))
    names.push_back(rest.substr(0, at));
  names.push_back(rest);
  return names;
}

std::vector<fault_case> cases_for(const program_traits& p) {
  const std::string mark = p.earlier ? "" : " (!) ";
  auto pointer = [&](const std::string& what, const std::string& details) {
    return mark + "Error getting pointer: " + what + " [" + details + "]\n";
  };
  const std::string hint = mark + "Value may not be supported.\n";
  auto attribute = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

  // The starts of the lookups' reasons; the names that are there follow.
  const std::string devices = "no device of that name; the context has ";
  auto channels = [](const std::string& device, const std::string& direction) {
    const std::string word = direction == "out" ? "output" : "input";
    return "no " + word + " channel of that name; " + device + " has " + word + " channels ";
  };
  const std::string phy_channels = channels("ad9361-phy", p.direction);
  const std::string phy_outputs = channels("ad9361-phy", "out");
  const std::string stream_channels = channels(p.stream, p.direction);
  // The hint after a missing context depends on this machine's IIO folder.
  bool whole = false;
  std::vector<fault_case> cases = {
      {"no-context", pointer("Context", "local"), false, no_context_reason(&whole)},
      {"no-device=ad9361-phy", pointer("Device", "ad9361-phy"), false, devices, p.stream, "ad9361-phy"},
      {"no-device=" + p.stream, pointer("Device", p.stream), false, devices, "ad9361-phy", p.stream},
      {"no-channel=ad9361-phy/voltage0/" + p.direction, pointer("Channel", "voltage0/" + p.direction), false,
       phy_channels, p.direction == "out" ? p.lo : "voltage1", "voltage0"},
      {"no-channel=ad9361-phy/" + p.lo + "/out", pointer("Channel", p.lo + "/out"), false, phy_outputs, "voltage0",
       p.lo},
      {"no-channel=" + p.stream + "/voltage0/" + p.direction, pointer("Channel", "voltage0/" + p.direction), false,
       stream_channels, "voltage1", "voltage0"},
      {"no-channel=" + p.stream + "/voltage1/" + p.direction, pointer("Channel", "voltage1/" + p.direction), false,
       stream_channels, "voltage0", "voltage1"},
      {"no-buffer", pointer("Buffer", p.stream), false, "Cannot allocate memory"},
  };
  for (const auto& [path, value] : p.writes)
    cases.push_back({"refuse=ad9361-phy/" + path,
                     mark + "Error -22 writing attribute \"" + attribute(path) + "=" + value.substr(0, 10) + "\"\n" + hint,
                     false, "Invalid argument"});
  for (const auto& path : p.reads)
    cases.push_back({"read-fail=ad9361-phy/" + path,
                     mark + "Error -22 reading attribute \"" + attribute(path) + "\"\n" + hint, false,
                     "Invalid argument"});
  if (p.pushes) cases.push_back({"push-fail", mark + "Error pushing buffer -110\n", true, "Connection timed out"});
  if (p.queries_sample_size)
    cases.push_back(
        {"sample-size-fail", "Error getting sample size: -22 [" + p.stream + "]\n", false, "Invalid argument"});
  return cases;
}

class FaultMatrix : public testing::TestWithParam<program_traits> {};

TEST_P(FaultMatrix, EachFaultEndsTheRunOnceWithItsDiagnosticAndReleasesTheBoard) {
  const program_traits& program = GetParam();
  for (const auto& c : cases_for(program)) {
    SCOPED_TRACE(program.name + " with " + c.faults);
    temp_dir dir;
    prepare_dir(dir, program);
    run_options options;
    // Every fault ends the run by itself; a sender that misses one would
    // hang until the timeout.
    options.interrupt_when = [] { return false; };
    options.timeout_s = 20;
    const program_run run = run_in(dir, program, c.faults, options);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.status, 1);
    // The diagnostic as it always was, and one line more on stderr.
    const std::string reason_mark = (program.earlier ? "" : " (!) ") + std::string("Reason: ");
    std::string reason_line;
    if (c.on_stdout) {
      reason_line = run.result.err;
      const std::string shutdown_start = program.earlier ? "* Destroying buffers\n" : "\n (/) SHUTDOWN\n";
      EXPECT_NE(run.result.out.find(c.diagnostic + shutdown_start), std::string::npos) << run.result.out;
    } else {
      EXPECT_TRUE(run.result.err.starts_with(c.diagnostic)) << run.result.err;
      reason_line = run.result.err.substr(std::min(c.diagnostic.size(), run.result.err.size()));
    }
    EXPECT_TRUE(reason_line.starts_with(reason_mark)) << reason_line;
    EXPECT_TRUE(reason_line.ends_with("\n")) << reason_line;
    EXPECT_EQ(std::count(reason_line.begin(), reason_line.end(), '\n'), 1) << reason_line;
    const std::string reason = reason_line.substr(std::min(reason_mark.size(), reason_line.size()));
    bool whole = true;
    if (c.faults == "no-context") no_context_reason(&whole);
    if (!whole) {
      EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    } else if (c.listed.empty()) {
      EXPECT_EQ(reason, c.reason + "\n");
    } else {
      EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
      const auto names = names_after(reason.substr(0, reason.size() - 1), c.reason);
      EXPECT_NE(std::find(names.begin(), names.end(), c.listed), names.end()) << reason;
      EXPECT_EQ(std::find(names.begin(), names.end(), c.unlisted), names.end()) << reason;
    }
    const std::string tail = shutdown_tail(program);
    EXPECT_TRUE(run.result.out.ends_with(tail)) << run.result.out;
    size_t shutdowns = 0;
    for (size_t at = run.result.out.find(tail); at != std::string::npos; at = run.result.out.find(tail, at + 1))
      ++shutdowns;
    EXPECT_EQ(shutdowns, 1u);
    if (!program.earlier) {
      EXPECT_EQ(run.result.out.find("\n (/) SHUTDOWN\n"), run.result.out.rfind("\n (/) SHUTDOWN\n"));
      EXPECT_NE(run.result.out.find("\n (/) SHUTDOWN\n"), std::string::npos);
    }
    expect_released_what_was_acquired(run.trace);
  }
}

struct argument_case {
  std::vector<std::string> args;
  int status;
  std::string complaint;  // the line before the usage on stderr; empty: the answer is on stdout
};

std::string usage_of(const std::string& name) { return "usage: " + name + " [-h | --help | --version]\n"; }

// Whatever the arguments, the answer comes before anything reaches the
// board: the board's trace is never opened, and a sampler writes no
// out.txt. The directory holds what a normal run needs, so a program that
// ignored its arguments would transmit or correlate.
TEST_P(FaultMatrix, ArgumentsAreAnsweredWithoutTouchingTheBoard) {
  const program_traits& program = GetParam();
  const std::string name = program.name;
  const std::vector<argument_case> cases = {
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{"--bogus"}, 2, name + ": unknown option \"--bogus\"\n"},
      {{"-x"}, 2, name + ": unknown option \"-x\"\n"},
      {{"--"}, 2, name + ": unknown option \"--\"\n"},
      {{"conf/tx.conf"}, 2, name + ": unexpected argument \"conf/tx.conf\"\n"},
      {{"-"}, 2, name + ": unexpected argument \"-\"\n"},
      {{""}, 2, name + ": unexpected argument \"\"\n"},
      {{"-h", "--version"}, 2, name + ": unexpected argument \"--version\"\n"},
      {{"--version", "x"}, 2, name + ": unexpected argument \"x\"\n"},
      // Terminal control bytes are shown, not sent; a long argument is cut.
      {{"\x1b]0;x\x07\xff"}, 2, name + ": unexpected argument \"\\x1B]0;x\\x07\\xFF\"\n"},
      {{std::string(100, 'a')}, 2, name + ": unexpected argument \"" + std::string(64, 'a') + "...\"\n"},
  };
  std::string help;
  for (const auto& c : cases) {
    SCOPED_TRACE(name + " " + testing::PrintToString(c.args));
    temp_dir dir;
    prepare_dir(dir, program);
    run_options options;
    options.args = c.args;
    // A sender that reached the board is stopped at once.
    options.interrupt_when = [trace = dir / "trace"] { return file_exists(trace); };
    options.timeout_s = 20;
    const program_run run = run_in(dir, program, "", options);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_FALSE(file_exists(dir / "trace"));
    EXPECT_FALSE(file_exists(dir / "out.txt"));
    if (c.args[0] == "--version" && c.status == 0) {
      EXPECT_EQ(run.result.out, name + " " SUITE_VERSION "\n");
      EXPECT_EQ(run.result.err, "");
    } else if (c.status == 0) {
      EXPECT_TRUE(run.result.out.starts_with(usage_of(name))) << run.result.out;
      EXPECT_NE(run.result.out.find("--version"), run.result.out.rfind("--version")) << "options explained";
      EXPECT_EQ(run.result.err, "");
      if (help.empty()) help = run.result.out;
      EXPECT_EQ(run.result.out, help) << "-h and --help give the same text";
    } else {
      EXPECT_EQ(run.result.out, "");
      EXPECT_TRUE(run.result.err.starts_with(c.complaint + usage_of(name))) << run.result.err;
    }
  }
}

// An answer that cannot be written is a failure, not a silent success.
TEST_P(FaultMatrix, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
  const program_traits& program = GetParam();
  for (const std::string arg : {"--help", "--version"}) {
    SCOPED_TRACE(program.name + " " + arg);
    temp_dir dir;
    prepare_dir(dir, program);
    run_options options;
    options.args = {arg};
    options.stdout_path = "/dev/full";
    options.interrupt_when = [trace = dir / "trace"] { return file_exists(trace); };
    options.timeout_s = 20;
    const program_run run = run_in(dir, program, "", options);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.err, program.name + ": write error: No space left on device\n");
    EXPECT_FALSE(file_exists(dir / "trace"));
  }
}

// The programs that run until asked to stop, or those that do not.
std::vector<program_traits> programs_that_send(bool sends) {
  std::vector<program_traits> chosen;
  for (const auto& p : all_programs())
    if (p.sends == sends) chosen.push_back(p);
  return chosen;
}

class TransmitterStops : public testing::TestWithParam<program_traits> {};
class SamplerStops : public testing::TestWithParam<program_traits> {};

std::string notice_of(const program_traits& program, int sig) {
  return (program.earlier ? "" : "\n (/) ") + std::string("Waiting for process to finish... Got signal ") +
         std::to_string(sig) + "\n";
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The transmitters take SIGTERM and SIGHUP as they take SIGINT: one notice
// with the signal's number, then the one shutdown path, which destroys the
// buffer and disables the channels, and status 0.
TEST_P(TransmitterStops, StopRequestsEndATransmissionThroughTheShutdownPath) {
  const program_traits& program = GetParam();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(program.name + " with signal " + std::to_string(sig));
    temp_dir dir;
    prepare_dir(dir, program);
    run_options options;
    options.signals = {sig};
    options.timeout_s = 20;
    const program_run run = run_in(dir, program, "", options);
    EXPECT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.result.term_signal, 0);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(occurrences(run.result.out, notice_of(program, sig)), 1u) << run.result.out;
    EXPECT_EQ(occurrences(run.result.out, "Got signal"), 1u) << run.result.out;
    EXPECT_TRUE(run.result.out.ends_with(shutdown_tail(program))) << run.result.out;
    EXPECT_NE(run.trace.find("\ndestroy-buffer cf-ad9361-dds-core-lpc\n"), std::string::npos) << run.trace;
    expect_released_what_was_acquired(run.trace);
  }
}

// Started under nohup, a transmitter outlives its terminal: the hangup
// stays ignored and a later SIGTERM still stops it the usual way.
TEST_P(TransmitterStops, AnIgnoredHangupStaysIgnored) {
  const program_traits& program = GetParam();
  SCOPED_TRACE(program.name);
  temp_dir dir;
  prepare_dir(dir, program);
  run_options options;
  options.ignored = {SIGHUP};
  options.signals = {SIGHUP, SIGTERM};
  options.timeout_s = 20;
  const program_run run = run_in(dir, program, "", options);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(occurrences(run.result.out, "Got signal"), 1u) << run.result.out;
  EXPECT_NE(run.result.out.find(notice_of(program, SIGTERM)), std::string::npos) << run.result.out;
  expect_released_what_was_acquired(run.trace);
}

// The samplers never wait for a stop request, so SIGTERM and SIGHUP keep
// their default action: the process ends at once, mid-run, by the signal.
// The sampler is held in its first trace write (a full FIFO), past any
// point where it would have set a handler.
TEST_P(SamplerStops, TerminationAndHangupKeepTheirDefaultActions) {
  const program_traits& program = GetParam();
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(program.name + " with signal " + std::to_string(sig));
    temp_dir dir;
    prepare_dir(dir, program);
    full_fifo trace(dir / "trace");
    int pid = -1;
    run_options options;
    options.child_pid = &pid;
    options.interrupt_when = [&] { return pid > 0 && trace.holds(pid); };
    options.signals = {sig};
    options.timeout_s = 20;
    options.env = {"IIOSIM_TRACE=" + (dir / "trace")};
    const run_result result = run_program(program_path(program.name), dir.path, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.term_signal, sig);
    EXPECT_FALSE(file_exists(dir / "out.txt"));
    EXPECT_EQ(occurrences(result.out, "Got signal"), 0u) << result.out;
  }
}

auto program_name = [](const testing::TestParamInfo<program_traits>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(AllPrograms, FaultMatrix, testing::ValuesIn(all_programs()), program_name);
INSTANTIATE_TEST_SUITE_P(Transmitters, TransmitterStops, testing::ValuesIn(programs_that_send(true)), program_name);
INSTANTIATE_TEST_SUITE_P(Samplers, SamplerStops, testing::ValuesIn(programs_that_send(false)), program_name);

}  // namespace
