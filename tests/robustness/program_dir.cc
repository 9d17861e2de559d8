// SPDX-License-Identifier: GPL-2.0-or-later
#include "program_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds the inputs for a normal run, starts a program in that directory and judges the trace it
// leaves behind. The table of traits decides which inputs are written, whether the run needs an
// interrupt and which shutdown text applies. Directory setup must come before the run, which
// writes no inputs itself. The run hands the trace's path over in the environment and reads that
// file back afterwards, and the release check works on this text alone.
const char* const kTxConf = "Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n1 MHz\ngain\n-10.25\nseqlen\n3\n";
// The traits table repeats these settings in the form the board receives, so the two must change
// together: 2.4 GHz is "2400000000" there and 3 MHz is "3000000".
const char* const kRxConf =
    "Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n1 MHz\nAGC\nmanual\ngain\n30\nlen\n16\nseqlen\n3\npath\npaths.txt\n";
// Three rows match the seqlen of 3 in both configurations. Two such records give a sampler 3 + 3 -
// 1 = 5 lines in out.txt, the number the closed-stdout test expects.
const char* const kSamples = "1\t2\n3\t4\n5\t6\n";

// A final newline adds no empty entry, so the last element is the last real line; empty text gives
// an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_release(const std::string& line) {
  return line.starts_with("destroy-buffer ") || line.starts_with("disable ") || line == "destroy-context";
}

}  // namespace

const std::vector<program_traits>& all_programs() {
  // Built once, on the first call, and kept until exit, so tests may hold references and pointers
  // to its elements.
  static const std::vector<program_traits> programs = [] {
    program_traits seqcaster{"seqcaster", false, "cf-ad9361-dds-core-lpc", "out", "altvoltage1",
                             {{"voltage0/out/rf_port_select", "A"},
                              {"altvoltage1/out/frequency", "2400000000"},
                              {"voltage0/out/sampling_frequency", "3000000"},
                              {"voltage0/out/rf_bandwidth", "1000000"},
                              {"voltage0/out/hardwaregain", "-10.25"}},
                             {"altvoltage1/out/frequency", "voltage0/out/sampling_frequency",
                              "voltage0/out/rf_bandwidth", "voltage0/out/hardwaregain"},
                             true, false, true};
    auto sampler = [](const std::string& name, const std::string& gain) {
      return program_traits{name, false, "cf-ad9361-lpc", "in", "altvoltage0",
                            {{"voltage0/in/rf_port_select", "A_BALANCED"},
                             {"altvoltage0/out/frequency", "2400000000"},
                             {"voltage0/in/sampling_frequency", "3000000"},
                             {"voltage0/in/rf_bandwidth", "1000000"},
                             {"voltage0/in/gain_control_mode", "manual"},
                             {"voltage0/in/hardwaregain", gain}},
                            {"altvoltage0/out/frequency", "voltage0/in/sampling_frequency",
                             "voltage0/in/rf_bandwidth", "voltage0/in/gain_control_mode",
                             "voltage0/in/hardwaregain"},
                            false, false, false};
    };
    auto sender = [](const std::string& name) {
      return program_traits{name, true, "cf-ad9361-dds-core-lpc", "out", "altvoltage1",
                            {{"voltage0/out/rf_port_select", "A"},
                             {"voltage0/out/rf_bandwidth", "1500000"},
                             {"voltage0/out/sampling_frequency", "2500000"},
                             {"altvoltage1/out/frequency", "2500000000"}},
                            {}, true, true, true};
    };
    return std::vector<program_traits>{seqcaster, sampler("lagmatch", "30"), sampler("freqmatch", "30"),
                                       sender("steadytone"), sender("squarewave")};
  }();
  return programs;
}

void prepare_dir(const temp_dir& dir, const program_traits& program) {
  if (program.name == "seqcaster") {
    write_file(dir / "conf/tx.conf", kTxConf);
    write_file(dir / "seq/seq1.txt", kSamples);
  } else if (!program.earlier) {
    // Only the samplers get here: the earlier programs get no input files at all.
    write_file(dir / "conf/rx.conf", kRxConf);
    write_file(dir / "paths.txt", "seq/a.txt\nseq/b.txt\n");
    write_file(dir / "seq/a.txt", kSamples);
    write_file(dir / "seq/b.txt", kSamples);
  }
}

program_run run_in(const temp_dir& dir, const program_traits& program, const std::string& faults,
                   run_options options) {
  const std::string trace = dir / "trace";
  options.env.push_back("IIOSIM_TRACE=" + trace);
  if (!faults.empty()) options.env.push_back("IIOSIM_FAULTS=" + faults);
  // A sender does not stop by itself, so it gets a default condition unless the caller chose one.
  // The newline in the pattern ties "push" to the start of a trace line.
  if (program.sends && options.interrupt_after.empty() && !options.interrupt_when)
    options.interrupt_when = [trace] { return read_file(trace).find("\npush ") != std::string::npos; };
  if (options.timeout_s > 30) options.timeout_s = 30;
  program_run run;
  run.result = run_program(program_path(program.name), dir.path, options);
  run.trace = read_file(trace);
  return run;
}

std::string shutdown_tail(const program_traits& program) {
  if (program.earlier) return "* Destroying buffers\n* Disabling streaming channels\n* Destroying context\n";
  return " (*) Destroying buffer\n (*) Disabling streaming channels\n (OK) RF unit disabled\n"
         " (*) Destroying context\n";
}

// One pass over the trace collects the releases seen and derives those expected from the
// successful acquisitions; a refused one adds nothing.
void expect_released_what_was_acquired(const std::string& trace) {
  std::vector<std::string> buffer, channels, context;
  std::vector<std::string> released;
  size_t last_acquired = 0, first_released = 0;
  const std::vector<std::string> lines = lines_of(trace);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::istringstream in(lines[n]);
    std::string op, device, channel, direction, result;
    in >> op;
    if (op == "context-local" && lines[n].ends_with(" ok")) {
      context = {"destroy-context"};
      last_acquired = n;
    } else if (op == "create-buffer" && lines[n].ends_with(" ok")) {
      in >> device;
      // Assigned, not appended: a later successful create-buffer would replace the earlier
      // expectation.
      buffer = {"destroy-buffer " + device};
      last_acquired = n;
    } else if (op == "find-channel") {
      in >> device >> channel >> direction >> result;
      // The prefix leaves out channels of ad9361-phy, which need no disable. "find-channel
      // cf-ad9361-lpc voltage0 in ok" would yield "disable cf-ad9361-lpc voltage0 in".
      if (result == "ok" && device.starts_with("cf-ad9361-")) {
        channels.push_back("disable " + device + " " + channel + " " + direction);
        last_acquired = n;
      }
    } else if (is_release(lines[n])) {
      if (released.empty()) first_released = n;
      released.push_back(lines[n]);
    }
  }
  std::vector<std::string> expected = buffer;
  expected.insert(expected.end(), channels.begin(), channels.end());
  expected.insert(expected.end(), context.begin(), context.end());
  // Comparing whole lists catches a missing, repeated, extra or misplaced release in one step.
  EXPECT_EQ(released, expected) << trace;
  // Without a release both indices may still be 0, and the strict comparison would fail a run that
  // rightly released nothing.
  if (!released.empty()) {
    EXPECT_GT(first_released, last_acquired) << trace;
    EXPECT_EQ(lines.back(), released.back()) << trace;
  }
}
