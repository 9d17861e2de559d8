// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/settings.h"

#include <cstdlib>

#include "host/state_file.h"
#include "model/value_text.h"

namespace iiosim {

namespace {

// Builds the simulated board's settings from the environment. An unset variable reads as an empty
// text, so unset and empty alike keep the default. Reading stops at the first variable that makes
// no sense; the error is then set and the settings are only partly filled, so the caller has to
// look at the error first. The board is looked up before the fault list is parsed, because the
// names in that list are checked against it.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

constexpr std::size_t kMaxBoardName = 64;

}  // namespace

std::string board_name_problem(std::string_view name) {
  if (name.empty() || name.size() > kMaxBoardName)
    return "IIOSIM_NAME: a board name has 1 to " + std::to_string(kMaxBoardName) + " bytes";
  // Bytes from 0x80 up are refused whether char is signed (they are negative, so below ' ') or
  // unsigned (they lie above '~').
  for (const char c : name)
    if (c <= ' ' || c > '~' || c == '/')
      return "IIOSIM_NAME: \"" + shown_text(name) + "\" may hold only printable ASCII, without blanks or '/'";
  return {};
}

settings_read read_settings_from_environment() {
  settings_read result;
  sim_settings& settings = result.settings;
  settings.state_path = variable("IIOSIM_STATE");
  settings.capture_prefix = variable("IIOSIM_CAPTURE");
  settings.trace_path = variable("IIOSIM_TRACE");
  // Only the exact text "0" turns this off; unset, "00" or "false" leave it on.
  settings.realtime = variable("IIOSIM_REALTIME") != "0";

  if (const std::string name = variable("IIOSIM_NAME"); !name.empty()) {
    result.error = board_name_problem(name);
    if (!result.error.empty()) return result;
    settings.shared_name = name;
  }
  if (const std::string board = variable("IIOSIM_BOARD"); !board.empty()) settings.board_name = board;
  settings.board = builtin_board(settings.board_name);
  // A null board must not get past here, since parse_faults would take it for the default board.
  if (settings.board == nullptr) {
    result.error = "IIOSIM_BOARD: no board \"" + settings.board_name + "\" (known: " + builtin_board_names() + ")";
    return result;
  }
  if (const std::string seed = variable("IIOSIM_SEED"); !seed.empty()) {
    const auto number = parse_unsigned_decimal(seed);
    if (!number) {
      result.error = "IIOSIM_SEED: \"" + seed + "\" is not a number";
      return result;
    }
    settings.seed = *number;
  }
  if (const std::string rx = variable("IIOSIM_RX"); !rx.empty()) {
    settings.playback = parse_playback(rx, result.error);
    // parse_playback has already put its reason into result.error.
    if (!settings.playback) return result;
  }

  if (const std::string cable = variable("IIOSIM_CABLE"); !cable.empty()) {
    const auto options = parse_cable(cable, result.error);
    if (!options) return result;
    settings.cable = *options;
  }

  if (const std::string max = variable("IIOSIM_CAPTURE_MAX"); !max.empty()) {
    const auto samples = parse_unsigned_decimal(max);
    if (!samples) {
      result.error = "IIOSIM_CAPTURE_MAX: \"" + max + "\" is not a sample count";
      return result;
    }
    settings.capture_max_samples = *samples;
  }

  // An unset variable needs no test of its own: an empty list parses to no faults and no error.
  fault_parse faults = parse_faults(variable("IIOSIM_FAULTS"), settings.board);
  if (!faults.error.empty()) {
    result.error = faults.error;
    return result;
  }
  settings.faults = std::move(faults.faults);
  return result;
}

}  // namespace iiosim
