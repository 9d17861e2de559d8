// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run's command line: the IIOSIM_ settings its options give and
// where the command starts. No side effects, so it can be tested alone.
#pragma once

#include <string>
#include <vector>

namespace iiosim {

extern const char* const kRunnerUsage;

struct runner_setting {
  std::string variable;  // "IIOSIM_STATE"
  std::string value;
};

struct runner_options {
  std::vector<runner_setting> settings;  // in the order given; a later one wins
  int command = 0;                       // argv index of the command
  bool serve = false;                    // --serve: run iiod on the board instead of a command
  bool help = false;                     // -h/--help: usage on stdout, status 0
  std::string error;                     // a usage error (status 2), empty when none
};

// Stops at the first of: -h/--help, an error, "--", or an argument that
// does not start with "--" (the command). With --serve there is no
// command (one given is an error) and `command` stays 0.
runner_options parse_runner_options(int argc, const char* const* argv);

}  // namespace iiosim
