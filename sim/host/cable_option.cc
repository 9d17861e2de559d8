// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/cable_option.h"

#include "model/value_text.h"

namespace iiosim {

namespace {

// A loss is a finite number of dB, 0 or more: an attenuator has no gain.
std::optional<double> parse_loss(std::string_view text) {
  const auto value = parse_finite_number(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// Delays beyond this are no cable's; it keeps positions far from overflow.
constexpr std::uint64_t kMaxDelaySamples = 1ull << 32;

}  // namespace

std::optional<cable_options> parse_cable(std::string_view text, std::string& error) {
  cable_options options;
  if (text == "off") {
    options.connected = false;
    return options;
  }
  const auto refused = first_refused_item(text, [&](std::string_view key, std::string_view value) {
    if (key == "delay") {
      const auto samples = parse_unsigned_decimal(value);
      if (!samples || *samples > kMaxDelaySamples) return false;
      options.delay_samples = *samples;
      return true;
    }
    if (key == "loss") {
      const auto loss = parse_loss(value);
      if (!loss) return false;
      options.loss_db = *loss;
      return true;
    }
    return false;
  });
  if (refused) {
    error = "IIOSIM_CABLE: \"" + std::string(*refused) + "\" is not off, delay=N (0.." +
            std::to_string(kMaxDelaySamples) + ") or loss=DB (0 or more)";
    return std::nullopt;
  }
  return options;
}

}  // namespace iiosim
