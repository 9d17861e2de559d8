// SPDX-License-Identifier: GPL-2.0-or-later
// Every program against every fault of the simulated board it can meet:
// the one diagnostic and its stream, the shutdown lines once and last, the
// status, and from the trace the release of exactly what was acquired.
#include <gtest/gtest.h>

#include "program_dir.h"

namespace {

struct fault_case {
  std::string faults;
  std::string diagnostic;
  bool on_stdout;  // else on stderr
};

std::vector<fault_case> cases_for(const program_traits& p) {
  const std::string mark = p.earlier ? "" : " (!) ";
  auto pointer = [&](const std::string& what, const std::string& details) {
    return mark + "Error getting pointer: " + what + " [" + details + "]\n";
  };
  const std::string hint = mark + "Value may not be supported.\n";
  auto attribute = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };

  std::vector<fault_case> cases = {
      {"no-context", pointer("Context", "local"), false},
      {"no-device=ad9361-phy", pointer("Device", "ad9361-phy"), false},
      {"no-device=" + p.stream, pointer("Device", p.stream), false},
      {"no-channel=ad9361-phy/voltage0/" + p.direction, pointer("Channel", "voltage0/" + p.direction), false},
      {"no-channel=ad9361-phy/" + p.lo + "/out", pointer("Channel", p.lo + "/out"), false},
      {"no-channel=" + p.stream + "/voltage0/" + p.direction, pointer("Channel", "voltage0/" + p.direction), false},
      {"no-channel=" + p.stream + "/voltage1/" + p.direction, pointer("Channel", "voltage1/" + p.direction), false},
      {"no-buffer", pointer("Buffer", p.stream), false},
  };
  for (const auto& [path, value] : p.writes)
    cases.push_back({"refuse=ad9361-phy/" + path,
                     mark + "Error -22 writing attribute \"" + attribute(path) + "=" + value.substr(0, 10) + "\"\n" + hint,
                     false});
  for (const auto& path : p.reads)
    cases.push_back({"read-fail=ad9361-phy/" + path,
                     mark + "Error -22 reading attribute \"" + attribute(path) + "\"\n" + hint, false});
  if (p.pushes) cases.push_back({"push-fail", mark + "Error pushing buffer -110\n", true});
  if (p.queries_sample_size)
    cases.push_back({"sample-size-fail", "Error getting sample size: -22 [" + p.stream + "]\n", false});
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
    if (c.on_stdout) {
      EXPECT_EQ(run.result.err, "");
      const std::string shutdown_start = program.earlier ? "* Destroying buffers\n" : "\n (/) SHUTDOWN\n";
      EXPECT_NE(run.result.out.find(c.diagnostic + shutdown_start), std::string::npos) << run.result.out;
    } else {
      EXPECT_EQ(run.result.err, c.diagnostic);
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

INSTANTIATE_TEST_SUITE_P(AllPrograms, FaultMatrix, testing::ValuesIn(all_programs()),
                         [](const testing::TestParamInfo<program_traits>& info) { return info.param.name; });

}  // namespace
