// SPDX-License-Identifier: GPL-2.0-or-later
// The transceiver's programmable FIR filters: the configuration text that
// filter_fir_config takes, parsed as the driver parses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

struct fir_filter {
  int rx_taps = 0, rx_dec = 0, rx_gain_db = 0;
  int tx_taps = 0, tx_int = 0, tx_gain_db = 0;
  // Path clocks given with the filter (RRX / RTX lines), used when it is enabled.
  std::optional<std::array<std::int64_t, 6>> rx_clocks, tx_clocks;
  std::optional<std::int64_t> rx_bandwidth_hz, tx_bandwidth_hz;
  std::string text;  // the configuration as written, to load it again
};

// 0 with `filter` replaced by the new configuration, else -EINVAL and
// `filter` as it was.
int load_fir_config(fir_filter& filter, std::string_view text);

// "FIR Rx: 128,4 Tx: 128,4"
std::string fir_config_text(const fir_filter& filter);

}  // namespace iiosim
