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
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    const auto pair = split_key_value(item);
    const std::string_view key = pair ? pair->key : std::string_view{};
    const std::string_view value = pair ? pair->value : std::string_view{};
    bool ok = pair.has_value();
    if (ok && key == "delay") {
      const auto samples = parse_unsigned_decimal(value);
      ok = samples && *samples <= kMaxDelaySamples;
      if (ok) options.delay_samples = *samples;
    } else if (ok && key == "loss") {
      const auto loss = parse_loss(value);
      ok = loss.has_value();
      if (ok) options.loss_db = *loss;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "IIOSIM_CABLE: \"" + std::string(item) + "\" is not off, delay=N (0.." +
              std::to_string(kMaxDelaySamples) + ") or loss=DB (0 or more)";
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return options;
    begin = comma + 1;
  }
}

}  // namespace iiosim
