// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/playback_option.h"

#include <cmath>

#include "model/value_text.h"

namespace iiosim {

namespace {
constexpr double kMaxSnrDb = 300;
constexpr double kMaxOffsetHz = 6e9;
}  // namespace

std::optional<playback_options> parse_playback(std::string_view text, std::string& error) {
  playback_options options;
  size_t comma = text.find(',');
  options.prefix = std::string(text.substr(0, comma));
  if (options.prefix.empty()) {
    error = "IIOSIM_RX: no recording named in \"" + std::string(text) + "\"";
    return std::nullopt;
  }
  while (comma != std::string_view::npos) {
    const size_t next = text.find(',', comma + 1);
    const std::string_view item = text.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
    comma = next;
    const auto pair = split_key_value(item);
    const std::string_view key = pair ? pair->key : std::string_view{};
    const std::string_view value = pair ? pair->value : std::string_view{};
    bool ok = pair.has_value();
    if (ok && key == "delay") {
      const auto samples = parse_unsigned_decimal(value);
      ok = samples.has_value();
      if (ok) options.delay_samples = *samples;
    } else if (ok && key == "snr") {
      // Beyond ±300 dB the noise level's power of ten over- or underflows.
      options.snr_db = parse_finite_number(value);
      ok = options.snr_db.has_value() && std::fabs(*options.snr_db) <= kMaxSnrDb;
    } else if (ok && key == "offset") {
      const auto hz = parse_finite_number(value);
      // Within the tuning range, so that the turned phase stays finite for
      // any sample count.
      ok = hz.has_value() && std::fabs(*hz) <= kMaxOffsetHz;
      if (ok) options.offset_hz = *hz;
    } else {
      ok = false;
    }
    if (!ok) {
      error = "IIOSIM_RX: \"" + std::string(item) + "\" is not delay=N, snr=DB (within ±300) or offset=HZ (within ±6 GHz)";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace iiosim
