// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner_options.h"

namespace iiosim {

// Translates the command line into environment settings plus either a command position or the
// serve flag. Options are read left to right until the first word that is not one, and a table
// maps each option that takes a value to its variable. Nothing is set or run here: the result
// carries the settings, and a non-empty error tells the caller to stop.
const char* const kRunnerUsage =
    "usage: iiosim-run [--board ad9361|pluto] [--state FILE] [--trace FILE] [--capture PREFIX]\n"
    "                  [--faults LIST] [--rx PREFIX[,delay=N][,snr=DB][,offset=HZ]] [--seed N]\n"
    "                  [--cable off|delay=N,loss=DB] [--no-realtime] [--name NAME]\n"
    "                  {[--] COMMAND [ARGS...] | --serve}\n"
    "       iiosim-run -h | --help\n"
    "Runs COMMAND against the simulated board; each option sets the IIOSIM_ variable\n"
    "of the same name (see the simulated board's manual). --serve runs iiod on the\n"
    "board instead, serving it on port 30431 of every address, until SIGINT, SIGTERM\n"
    "or SIGHUP.\n";

namespace {

struct option_variable {
  const char* option;
  const char* variable;
};

// Only options that take a value belong here; the flags are handled by hand in the parser.
constexpr option_variable kOptions[] = {
    {"--board", "IIOSIM_BOARD"},     {"--state", "IIOSIM_STATE"},   {"--trace", "IIOSIM_TRACE"},
    {"--capture", "IIOSIM_CAPTURE"}, {"--faults", "IIOSIM_FAULTS"}, {"--rx", "IIOSIM_RX"},
    {"--seed", "IIOSIM_SEED"},       {"--name", "IIOSIM_NAME"},   {"--cable", "IIOSIM_CABLE"},
};

}  // namespace

runner_options parse_runner_options(int argc, const char* const* argv) {
  runner_options result;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string arg = argv[at];
    if (arg == "--") {
      // Steps past the "--" itself, so that the command may begin with dashes.
      ++at;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      result.help = true;
      return result;
    }
    if (arg == "--no-realtime") {
      result.settings.push_back({"IIOSIM_REALTIME", "0"});
      continue;
    }
    if (arg == "--serve") {
      result.serve = true;
      continue;
    }
    // A word with a single dash, other than -h, also ends the options and counts as the command.
    if (arg.rfind("--", 0) != 0) break;  // the command
    const option_variable* known = nullptr;
    std::string value;
    for (const auto& option : kOptions) {
      const std::string name = option.option;
      if (arg == name) {
        if (at + 1 >= argc) {
          result.error = name + " needs a value";
          return result;
        }
        known = &option;
        // The next word is taken whatever it looks like, even another option, and skipped by the
        // loop.
        value = argv[++at];
      } else if (arg.rfind(name + "=", 0) == 0) {
        known = &option;
        value = arg.substr(name.size() + 1);
      }
      if (known != nullptr) break;
    }
    if (known == nullptr) {
      result.error = "unknown option " + arg;
      return result;
    }
    // Repeats are kept in order; the runner sets them one after another with overwriting, so the
    // last one wins.
    result.settings.push_back({known->variable, value});
  }
  if (result.serve) {
    if (at < argc) result.error = std::string("--serve takes no command (") + argv[at] + ")";
    return result;
  }
  if (at >= argc) {
    result.error = "no command given";
    return result;
  }
  // An index into argv, from which the caller passes on the command and its arguments unchanged.
  result.command = at;
  return result;
}

}  // namespace iiosim
