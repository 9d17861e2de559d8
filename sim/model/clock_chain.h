// SPDX-License-Identifier: GPL-2.0-or-later
// The transceiver's baseband clock chain: from a sampling rate to the
// BBPLL, the ADC and DAC clocks and the half-band stages, as the driver
// picks and programs them, and what the programmed dividers give back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace iiosim {

enum class rate_governor { nominal, highest_osr };

// The clocks of both paths, in the order rx_path_rates / tx_path_rates
// show them: BBPLL, ADC (DAC), after HB3, after HB2, before the FIR, rate.
struct clock_chain {
  std::int64_t bbpll = 0;
  std::int64_t adc = 0, r2 = 0, r1 = 0, rf = 0, rx_rate = 0;
  std::int64_t dac = 0, t2 = 0, t1 = 0, tf = 0, tx_rate = 0;
};

// The chain for `rate` with the RX FIR's decimation and the TX FIR's
// interpolation (1 for a filter that is off); nullopt where no divider set
// takes the rate.
std::optional<clock_chain> compute_chain(std::int64_t rate, int rx_factor, int tx_factor, rate_governor governor);

// "BBPLL:... ADC:... R2:... R1:... RF:... RXSAMP:..." and the TX form.
std::string rx_path_text(const clock_chain& chain);
std::string tx_path_text(const clock_chain& chain);

// sampling_frequency_available for a FIR factor: "[min 1 max]".
std::string sampling_range_text(int factor);

// The RF synthesiser's frequency for a requested LO.
std::int64_t synthesised_lo_hz(std::int64_t requested_hz);

}  // namespace iiosim
