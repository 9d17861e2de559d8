// SPDX-License-Identifier: GPL-2.0-or-later
// The board's cable from its transmitter to its receiver (IIOSIM_CABLE,
// iiosim-run --cable): on with a delay and an attenuator's loss, or off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

struct cable_options {
  bool connected = true;
  std::uint64_t delay_samples = 64;  // what the converters' pipelines and the cable add
  double loss_db = 70;               // the attenuator
};

// "off", or "delay=N,loss=DB" (either may be left out; it keeps its
// default); nullopt and an error text when it does not parse.
std::optional<cable_options> parse_cable(std::string_view text, std::string& error);

}  // namespace iiosim
