// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run's command line: which settings, where the command starts,
// help, and the usage errors, for a table of argument lists.
#include "runner_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace iiosim {
namespace {

// Runs parse_runner_options over tables of argument lists and compares what it returns with the
// expected outcome of each row. Settings are flattened to VARIABLE=value text first, so their
// order and repeats count in the comparison. The error text is compared for every row, while
// settings and command index are compared only where parsing succeeded. A second table does the
// same for --serve, where the index must stay 0.
struct options_case {
  std::vector<const char*> args;  // after the runner's own name
  std::vector<std::string> settings;  // "VARIABLE=value", in order
  // Counts from the runner's name at 0, so --board pluto --state=/tmp/s iio_info gives 4: a
  // separate value takes a place of its own, a joined one does not.
  int command;                    // argv index; 0 when none
  bool help;
  // The whole message, matched exactly; empty for rows that succeed or ask for help.
  const char* error;
};

std::vector<std::string> shown(const runner_options& options) {
  std::vector<std::string> lines;
  for (const auto& s : options.settings) lines.push_back(s.variable + "=" + s.value);
  return lines;
}

TEST(RunnerOptions, ArgumentLists) {
  // After "--" the next argument is the command even if it looks like an option: in the
  // --no-realtime row, --state is the command at index 3. A joined value is cut at its first '='
  // only, so --cable=delay=9,loss=40 keeps delay=9,loss=40 whole. Repeated options stay as
  // separate settings, which leaves it to the reader of the list to let the later one win.
  const options_case cases[] = {
      {{"iio_info"}, {}, 1, false, ""},
      {{"iio_info", "--board", "pluto"}, {}, 1, false, ""},  // the command's own options
      {{"--board", "pluto", "--state=/tmp/s", "iio_info"}, {"IIOSIM_BOARD=pluto", "IIOSIM_STATE=/tmp/s"}, 4, false, ""},
      {{"--trace", "t", "--capture", "c", "--faults=no-buffer", "--rx", "tx,delay=3", "--seed=7", "x"},
       {"IIOSIM_TRACE=t", "IIOSIM_CAPTURE=c", "IIOSIM_FAULTS=no-buffer", "IIOSIM_RX=tx,delay=3", "IIOSIM_SEED=7"},
       9, false, ""},
      {{"--no-realtime", "--", "--state", "x"}, {"IIOSIM_REALTIME=0"}, 3, false, ""},
      {{"--seed=1", "--seed", "2", "-x"}, {"IIOSIM_SEED=1", "IIOSIM_SEED=2"}, 4, false, ""},
      {{"--name", "bench", "--name=lab", "x"}, {"IIOSIM_NAME=bench", "IIOSIM_NAME=lab"}, 4, false, ""},
      {{"--state=", "a=b", "cmd"}, {"IIOSIM_STATE="}, 2, false, ""},
      {{"--state", "--board", "cmd"}, {"IIOSIM_STATE=--board"}, 3, false, ""},  // a value may start with --
      {{"-h"}, {}, 0, true, ""},
      {{"--board", "pluto", "--help", "--bogus"}, {}, 0, true, ""},
      {{"--bogus", "--help"}, {}, 0, false, "unknown option --bogus"},
      {{"--no-realtime=1", "cmd"}, {}, 0, false, "unknown option --no-realtime=1"},
      {{"--stat=x", "cmd"}, {}, 0, false, "unknown option --stat=x"},
      {{"--statex", "cmd"}, {}, 0, false, "unknown option --statex"},
      {{"--rx"}, {}, 0, false, "--rx needs a value"},
      {{"--cable", "off", "--cable=delay=9,loss=40", "cmd"}, {"IIOSIM_CABLE=off", "IIOSIM_CABLE=delay=9,loss=40"}, 4, false, ""},
      {{"--cable"}, {}, 0, false, "--cable needs a value"},
      {{}, {}, 0, false, "no command given"},
      {{"--seed", "3"}, {"IIOSIM_SEED=3"}, 0, false, "no command given"},
      {{"--"}, {}, 0, false, "no command given"},
  };
  for (const auto& c : cases) {
    // Unlike main's argv, this list has no null pointer after its last entry, so the parser must
    // stop by argc alone.
    std::vector<const char*> argv = {"iiosim-run"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const char* arg : c.args) label += std::string(arg) + " ";
    const runner_options options = parse_runner_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.error, c.error) << label;
    EXPECT_EQ(options.help, c.help) << label;
    // Rows with an error or help leave the other columns unchecked: --seed 3 lists its setting,
    // but only "no command given" is compared.
    if (options.error.empty() && !options.help) {
      EXPECT_EQ(shown(options), c.settings) << label;
      EXPECT_EQ(options.command, c.command) << label;
    }
  }
}

// --serve runs the server in place of a command: the settings still
// apply, and a command beside it is refused rather than silently dropped.
TEST(RunnerOptions, ServeTakesNoCommand) {
  // No column for the command index, as each accepted row must give 0.
  struct serve_case {
    std::vector<const char*> args;
    std::vector<std::string> settings;
    const char* error;
  };
  // A bare "--" after --serve is accepted because nothing follows it. With --name behind it,
  // --name counts as a command and is refused; without the "--" it is an option lacking its value.
  const serve_case cases[] = {
      {{"--serve"}, {}, ""},
      {{"--name", "lab", "--serve", "--state=s"}, {"IIOSIM_NAME=lab", "IIOSIM_STATE=s"}, ""},
      {{"--serve", "--"}, {}, ""},
      {{"--serve", "iio_info"}, {}, "--serve takes no command (iio_info)"},
      {{"--serve", "--", "--name"}, {}, "--serve takes no command (--name)"},
      {{"--serve", "--name"}, {}, "--name needs a value"},
      {{"--serve=1"}, {}, "unknown option --serve=1"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"iiosim-run"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const char* arg : c.args) label += std::string(arg) + " ";
    const runner_options options = parse_runner_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.error, c.error) << label;
    if (options.error.empty()) {
      EXPECT_TRUE(options.serve) << label;
      EXPECT_EQ(options.command, 0) << label;
      EXPECT_EQ(shown(options), c.settings) << label;
    }
  }
  // Without --serve a command is still required.
  const char* plain[] = {"iiosim-run", "--name", "lab"};
  // The count 3 includes the runner's name; lab is taken as the value of --name, so nothing is
  // left to be the command.
  EXPECT_EQ(parse_runner_options(3, plain).error, "no command given");
}

}  // namespace
}  // namespace iiosim
