// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/playback_option.h"

#include <cmath>

#include "model/value_text.h"

namespace iiosim {

namespace {
// Turns the text of the recording option into playback_options. Everything before the first comma
// is the prefix; the rest goes item by item through a callback that stores a value it accepts and
// returns false for one it refuses. A refusal ends in nullopt with an error text, so the caller
// never gets half-filled options.
constexpr double kMaxSnrDb = 300;
constexpr double kMaxOffsetHz = 6e9;
}  // namespace

std::optional<playback_options> parse_playback(std::string_view text, std::string& error) {
  playback_options options;
  // Without a comma this is npos, and substr(0, npos) then takes the whole text as the prefix.
  const size_t comma = text.find(',');
  options.prefix = std::string(text.substr(0, comma));
  if (options.prefix.empty()) {
    error = "IIOSIM_RX: no recording named in \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  if (comma == std::string_view::npos) return options;
  const std::string_view items = text.substr(comma + 1);
  const auto refused = first_refused_item(items, [&](std::string_view key, std::string_view value) {
    if (key == "delay") {
      const auto samples = parse_unsigned_decimal(value);
      if (!samples) return false;
      options.delay_samples = *samples;
      return true;
    }
    if (key == "snr") {
      // Beyond ±300 dB the noise level's power of ten over- or underflows.
      options.snr_db = parse_finite_number(value);
      // The value is stored before its range is checked: snr=301 is refused here, and the options
      // that hold it are dropped with the nullopt below.
      return options.snr_db.has_value() && std::fabs(*options.snr_db) <= kMaxSnrDb;
    }
    if (key == "offset") {
      // Within the tuning range, so that the turned phase stays finite for
      // any sample count.
      const auto hz = parse_finite_number(value);
      if (!hz || std::fabs(*hz) > kMaxOffsetHz) return false;
      options.offset_hz = *hz;
      return true;
    }
    return false;
  });
  if (refused) {
    error = "IIOSIM_RX: \"" + std::string(*refused) +
            "\" is not delay=N, snr=DB (within ±300) or offset=HZ (within ±6 GHz)";
    return std::nullopt;
  }
  return options;
}

}  // namespace iiosim
