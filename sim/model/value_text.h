// SPDX-License-Identifier: GPL-2.0-or-later
// Number parsing the way the transceiver driver does it, and the
// read-back formats of its attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

// The driver accepts a value followed by at most one newline.
std::string_view without_trailing_newline(std::string_view text);

// Digits only: no sign, no blanks, no fraction; nullopt on overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The kernel's kstrtoull in base 10, for a text whose newline the caller
// has already removed: one leading '+', then decimal digits and nothing
// else. 0 with the value, -ERANGE when it does not fit 64 bits (even with
// junk after the digits, as the kernel checks that first), else -EINVAL.
int parse_kernel_ull(std::string_view text, std::uint64_t& value);

// A plain decimal number with optional sign and fraction, in millionths
// (digits past the sixth decimal are dropped). No unit, no exponent.
std::optional<std::int64_t> parse_fixpoint_micro(std::string_view text);

// A finite number as strtod reads it (an option's snr=, offset=, loss=),
// the whole text and nothing after it.
std::optional<double> parse_finite_number(std::string_view text);

// KEY=VALUE, as an option's comma-separated items are written; nullopt
// without the '='.
struct key_value {
  std::string_view key, value;
};
std::optional<key_value> split_key_value(std::string_view item);

// Each comma-separated item of `list` as KEY=VALUE, handed to
// take(key, value) in order; the first item that is not KEY=VALUE or that
// `take` refuses (returns false), or nullopt when every one is taken.
template <class Take>
std::optional<std::string_view> first_refused_item(std::string_view list, Take take) {
  size_t begin = 0;
  for (;;) {
    const size_t comma = list.find(',', begin);
    const std::string_view item = list.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    const auto pair = split_key_value(item);
    if (!pair || !take(pair->key, pair->value)) return item;
    if (comma == std::string_view::npos) return std::nullopt;
    begin = comma + 1;
  }
}

// "-10.250000 dB" from -10250 millidecibels.
std::string format_millidecibels(std::int32_t mdb);

// What libiio's longlong read makes of a text: strtoll with base 0,
// at least one digit.
std::optional<long long> parse_longlong_like_libiio(const std::string& text);

}  // namespace iiosim
