// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/value_text.h"

#include <cerrno>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace iiosim {

// Turns attribute and option text into numbers, and gains back into text, without shared state.
// The parsers differ in strictness: the libiio one takes a leading number and ignores what
// follows, while the others want the whole text to be a number. The integer and fixpoint ones
// refuse a trailing newline, so it has to be removed here beforehand, one at most.
std::string_view without_trailing_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::optional<key_value> split_key_value(std::string_view item) {
  // Only the first '=' splits: "a=b=c" gives "a" and "b=c". Both halves are views into the item's
  // own text.
  const size_t equals = item.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return key_value{item.substr(0, equals), item.substr(equals + 1)};
}

std::optional<double> parse_finite_number(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise. It also reads "inf" and
  // "nan", hence the isfinite check.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product would wrap: after 1844674407370955161 a 5 still
    // fits, a 6 does not.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

int parse_kernel_ull(std::string_view text, std::uint64_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t parsed = 0;
  // The scan goes on after an overflow, but the wrapped number is never stored, since -ERANGE
  // returns first.
  bool overflow = false;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
    if (parsed > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    parsed = parsed * 10 + digit;
  }
  if (overflow) return -ERANGE;
  if (digits == 0 || digits != text.size()) return -EINVAL;
  value = parsed;
  return 0;
}

std::optional<std::int64_t> parse_fixpoint_micro(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Whole part bounded so that the result in millionths cannot overflow.
  constexpr std::int64_t kMaxWhole = 1'000'000'000'000;
  std::int64_t whole = 0, fraction = 0;
  int digits = 0, fraction_digits = 0;
  size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    whole = whole * 10 + (text[at] - '0');
    if (whole > kMaxWhole) return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    // Digits on either side of the point count, so "1." and ".5" pass and "." does not.
    // "0.1234567" keeps 123456.
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
      if (fraction_digits < 6) {
        fraction = fraction * 10 + (text[at] - '0');
        ++fraction_digits;
      }
  }
  if (digits == 0 || at != text.size()) return std::nullopt;
  for (; fraction_digits < 6; ++fraction_digits) fraction *= 10;
  const std::int64_t micro = whole * 1'000'000 + fraction;
  return negative ? -micro : micro;
}

std::string format_millidecibels(std::int32_t mdb) {
  // The sign is printed apart because -250 / 1000 is 0 and would lose it. Widening before negating
  // keeps the lowest 32-bit value in range.
  const char* sign = mdb < 0 ? "-" : "";
  const std::int64_t magnitude = mdb < 0 ? -static_cast<std::int64_t>(mdb) : mdb;
  char text[48];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%06" PRId64 " dB", sign, magnitude / 1000,
                (magnitude % 1000) * 1000);
  return text;
}

std::optional<long long> parse_longlong_like_libiio(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

}  // namespace iiosim
