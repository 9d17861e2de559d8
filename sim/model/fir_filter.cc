// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/fir_filter.h"

#include <charconv>
#include <cerrno>
#include <limits>

namespace iiosim {

namespace {

// The step is also the smallest count, so the accepted counts are 16, 32 and so on up to 128.
constexpr int kMaxTaps = 128, kTapStep = 16;

// substr stops at the end of the text, so a text shorter than the word compares unequal.
bool starts_with(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
}

// Leading whitespace, as sscanf skips it.
std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  return text;
}

// Blanks, then an integer as "%d" reads one (a number too large for it
// is no number here rather than undefined).
bool read_number(std::string_view& text, long long& value) {
  // The view is advanced even when no number follows. The line readers below take their line by
  // value, so a failed attempt does not spoil it for the next reader.
  text = skip_blanks(text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a minus but not a plus, which "%d" allows.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // A number out of range ends here too, so a header with such a gain is not recognised as a
  // header at all.
  if (error != std::errc()) return false;
  // Measured from text.data() and not from begin, so that a skipped plus is removed as well.
  text.remove_prefix(static_cast<size_t>(stop - text.data()));
  return true;
}

// Blanks, then `word`.
bool read_word(std::string_view& text, std::string_view word) {
  text = skip_blanks(text);
  if (!starts_with(text, word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// "RX <dest> GAIN <dB> DEC <n>" and the TX form.
bool read_header(std::string_view line, std::string_view path, std::string_view factor, long long (&fields)[3]) {
  // The order of the && chain is the order of the line: each step removes what it matched, and the
  // first mismatch ends the attempt.
  return read_word(line, path) && read_number(line, fields[0]) && read_word(line, "GAIN") &&
         read_number(line, fields[1]) && read_word(line, factor) && read_number(line, fields[2]);
}

bool read_clocks(std::string_view line, std::string_view word, std::optional<std::array<std::int64_t, 6>>& clocks) {
  // Read into a local array first, so that a line with fewer than six numbers leaves `clocks`
  // untouched.
  std::array<std::int64_t, 6> read{};
  if (!read_word(line, word)) return false;
  for (auto& clock : read) {
    long long hz = 0;
    if (!read_number(line, hz)) return false;
    clock = hz;
  }
  clocks = read;
  return true;
}

bool read_bandwidth(std::string_view line, std::string_view word, std::optional<std::int64_t>& bandwidth) {
  long long hz = 0;
  if (!read_word(line, word) || !read_number(line, hz)) return false;
  bandwidth = hz;
  return true;
}

// "c" or "c1,c2".
bool is_coefficient(std::string_view line) {
  long long value = 0;
  // Only the first column is looked at, and its value is dropped: the loader counts coefficients
  // but does not keep them apart from the text.
  return read_number(line, value);
}

bool gain_allowed(long long gain, bool rx) {
  // RX has four gain steps and TX two, so +6 dB is valid for RX only.
  return rx ? (gain == -12 || gain == -6 || gain == 0 || gain == 6) : (gain == -6 || gain == 0);
}

bool dest_allowed(long long dest) { return dest >= 1 && dest <= 3; }

// A factor as the filter keeps it; one past int is no factor the chain takes.
int as_factor(long long factor) {
  // Such a factor becomes 0 and the load still succeeds; compute_chain then refuses it, as it
  // takes no factor below 1.
  return factor >= std::numeric_limits<int>::min() && factor <= std::numeric_limits<int>::max()
             ? static_cast<int>(factor)
             : 0;
}

}  // namespace

int load_fir_config(fir_filter& filter, std::string_view text) {
  // All work is done on a copy that replaces the filter only at the end, so an early return leaves
  // the loaded configuration intact. Starting from the old filter also lets a text with just one
  // header keep the taps, factor and gain of the other path.
  fir_filter loaded = filter;
  loaded.text = std::string(text);
  // Clocks and bandwidths belong to the configuration that gave them.
  loaded.rx_clocks = loaded.tx_clocks = std::nullopt;
  loaded.rx_bandwidth_hz = loaded.tx_bandwidth_hz = std::nullopt;
  bool rx_header = false, tx_header = false;
  long long rx[3] = {}, tx[3] = {};  // destination, gain, factor
  int taps = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // remove_prefix may not go past the end, so a last line without a newline needs its own
    // length.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    // The readers are tried in turn. A malformed header matches none of them and is passed over
    // like an unknown line, so it shows only through a missing header flag.
    if (read_header(line, "RX", "DEC", rx)) {
      rx_header = true;
    } else if (read_header(line, "TX", "INT", tx)) {
      tx_header = true;
    } else if (read_clocks(line, "RRX", loaded.rx_clocks) || read_clocks(line, "RTX", loaded.tx_clocks)) {
    } else if (read_bandwidth(line, "BWRX", loaded.rx_bandwidth_hz) ||
               read_bandwidth(line, "BWTX", loaded.tx_bandwidth_hz)) {
    } else if (is_coefficient(line)) {
      // Fails on the 129th coefficient line without reading the rest.
      if (++taps > kMaxTaps) return -EINVAL;
    }
    // Any other line is not the driver's concern.
  }
  if (!rx_header && !tx_header) return -EINVAL;
  if ((rx_header && !dest_allowed(rx[0])) || (tx_header && !dest_allowed(tx[0]))) return -EINVAL;
  // The first test is needed for zero taps, since 0 % 16 is 0 as well.
  if (taps < kTapStep || taps % kTapStep != 0) return -EINVAL;
  if ((rx_header && !gain_allowed(rx[1], true)) || (tx_header && !gain_allowed(tx[1], false))) return -EINVAL;
  // There is one list of coefficient lines, so both paths get the same count. The gain fits an int
  // because gain_allowed has already passed it.
  if (rx_header) loaded.rx_taps = taps, loaded.rx_dec = as_factor(rx[2]), loaded.rx_gain_db = static_cast<int>(rx[1]);
  if (tx_header) loaded.tx_taps = taps, loaded.tx_int = as_factor(tx[2]), loaded.tx_gain_db = static_cast<int>(tx[1]);
  filter = loaded;
  return 0;
}

// Each path shows as taps,factor, so 128 taps with factor 4 on both read "FIR Rx: 128,4 Tx:
// 128,4".
std::string fir_config_text(const fir_filter& filter) {
  return "FIR Rx: " + std::to_string(filter.rx_taps) + "," + std::to_string(filter.rx_dec) +
         " Tx: " + std::to_string(filter.tx_taps) + "," + std::to_string(filter.tx_int);
}

}  // namespace iiosim
