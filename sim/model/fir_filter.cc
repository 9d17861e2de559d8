// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/fir_filter.h"

#include <cerrno>
#include <cstdio>

namespace iiosim {

namespace {

constexpr int kMaxTaps = 128, kTapStep = 16;

bool starts_with(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
}

// Leading whitespace, as sscanf skips it.
std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

bool parse_clocks(const std::string& line, std::array<std::int64_t, 6>& clocks) {
  unsigned long long v[6];
  if (std::sscanf(line.c_str() + 3, "%llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) clocks[i] = static_cast<std::int64_t>(v[i]);
  return true;
}

bool gain_allowed(int gain, bool rx) {
  return rx ? (gain == -12 || gain == -6 || gain == 0 || gain == 6) : (gain == -6 || gain == 0);
}

}  // namespace

int load_fir_config(fir_filter& filter, std::string_view text) {
  fir_filter loaded = filter;
  loaded.text = std::string(text);
  bool rx_header = false, tx_header = false;
  int rx_dest = 0, tx_dest = 0, rx_gain = 0, tx_gain = 0, dec = 0, interp = 0;
  int taps = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    int a = 0, b = 0, c = 0;
    long long hz = 0;
    std::array<std::int64_t, 6> clocks{};
    if (std::sscanf(line.c_str(), "RX %d GAIN %d DEC %d", &a, &b, &c) == 3) {
      rx_header = true, rx_dest = a, rx_gain = b, dec = c;
    } else if (std::sscanf(line.c_str(), "TX %d GAIN %d INT %d", &a, &b, &c) == 3) {
      tx_header = true, tx_dest = a, tx_gain = b, interp = c;
    } else if (starts_with(line, "RRX") && parse_clocks(line, clocks)) {
      loaded.rx_clocks = clocks;
    } else if (starts_with(line, "RTX") && parse_clocks(line, clocks)) {
      loaded.tx_clocks = clocks;
    } else if (std::sscanf(line.c_str(), "BWRX %lld", &hz) == 1) {
      loaded.rx_bandwidth_hz = hz;
    } else if (std::sscanf(line.c_str(), "BWTX %lld", &hz) == 1) {
      loaded.tx_bandwidth_hz = hz;
    } else if (const std::string_view rest = skip_blanks(line);
               !rest.empty() && (rest.front() == '-' || rest.front() == '+' || (rest.front() >= '0' && rest.front() <= '9')) &&
               (std::sscanf(line.c_str(), "%d,%d", &a, &b) == 2 || std::sscanf(line.c_str(), "%d", &a) == 1)) {
      // A coefficient: "TX,RX" or one for both.
      if (++taps > kMaxTaps) return -EINVAL;
    }
    // Any other line is not the driver's concern.
  }
  if (!rx_header && !tx_header) return -EINVAL;
  const auto bad_dest = [](int dest) { return dest < 1 || dest > 3; };
  if ((rx_header && bad_dest(rx_dest)) || (tx_header && bad_dest(tx_dest))) return -EINVAL;
  if (taps < kTapStep || taps % kTapStep != 0) return -EINVAL;
  if ((rx_header && !gain_allowed(rx_gain, true)) || (tx_header && !gain_allowed(tx_gain, false))) return -EINVAL;
  if (rx_header) loaded.rx_taps = taps, loaded.rx_dec = dec, loaded.rx_gain_db = rx_gain;
  if (tx_header) loaded.tx_taps = taps, loaded.tx_int = interp, loaded.tx_gain_db = tx_gain;
  filter = loaded;
  return 0;
}

std::string fir_config_text(const fir_filter& filter) {
  return "FIR Rx: " + std::to_string(filter.rx_taps) + "," + std::to_string(filter.rx_dec) +
         " Tx: " + std::to_string(filter.tx_taps) + "," + std::to_string(filter.tx_int);
}

}  // namespace iiosim
