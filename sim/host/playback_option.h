// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver's recording option (IIOSIM_RX, iiosim-run --rx): which
// recording plays and how. The stream layer plays it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

struct playback_options {
  std::string prefix;               // PREFIX.sigmf-data, ci16_le
  std::uint64_t delay_samples = 0;  // silence before the recording starts
  std::optional<double> snr_db;     // no noise added without it
  double offset_hz = 0;             // carrier offset
};

// "PREFIX[,delay=N][,snr=DB][,offset=HZ]"; nullopt and an error text when
// it does not parse.
std::optional<playback_options> parse_playback(std::string_view text, std::string& error);

}  // namespace iiosim
