// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated board's settings, read from the environment each time a
// context is created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/cable_option.h"
#include "host/faults.h"
#include "host/playback_option.h"
#include "model/board_table.h"

namespace iiosim {

constexpr std::uint64_t kDefaultCaptureMaxSamples = 16'777'216;

struct sim_settings {
  std::string board_name = "ad9361";  // IIOSIM_BOARD
  const board_table* board = nullptr;
  std::string shared_name = "default";  // IIOSIM_NAME: contexts of one name share one board
  std::string state_path;      // IIOSIM_STATE
  std::string capture_prefix;  // IIOSIM_CAPTURE
  std::uint64_t capture_max_samples = kDefaultCaptureMaxSamples;  // IIOSIM_CAPTURE_MAX
  std::string trace_path;      // IIOSIM_TRACE
  fault_set faults;            // IIOSIM_FAULTS
  bool realtime = true;        // IIOSIM_REALTIME ("0" turns it off)
  std::optional<playback_options> playback;  // IIOSIM_RX
  std::uint64_t seed = 1;      // IIOSIM_SEED, for the receiver's noise
  cable_options cable;         // IIOSIM_CABLE: what the receiver hears of the transmitter
};

struct settings_read {
  sim_settings settings;
  std::string error;  // empty when every variable made sense
};

settings_read read_settings_from_environment();

// Empty when NAME can name a board (1 to 64 printable ASCII bytes, no
// blank and no '/'), else what is wrong with it.
std::string board_name_problem(std::string_view name);

}  // namespace iiosim
