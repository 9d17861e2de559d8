// SPDX-License-Identifier: GPL-2.0-or-later
#include "out_lines.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Infinities and NaNs, whose spelling is the C library's own.
char* put_special(char* p, double x, const char* format) {
  return p + std::snprintf(p, kMaxNumberText, format, x);
}

// The 8 decimal digits of `value` (below 10^8), one a byte, the first in
// the lowest byte, computed side by side in one 64-bit word: two 4-digit
// halves, each split into two 2-digit parts, each into two digits. The
// multiply-and-shift steps divide by 100 and by 10 exactly in these ranges.
inline uint64_t digits8(uint32_t value) {
  const uint64_t halves = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
  const uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007FULL;
  const uint64_t parts = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((parts * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((parts - tens * 10) << 8);
}

constexpr uint64_t kZeros = 0x3030303030303030ULL;  // eight '0'

// Exactly 8 digits of `value` (below 10^8), with leading zeros.
inline char* put8(char* p, uint32_t value) {
  const uint64_t text = digits8(value) | kZeros;
  std::memcpy(p, &text, 8);
  return p + 8;
}

// `value` (below 10^8) without leading zeros; 0 gives "0". Always stores
// 8 bytes at `p`: what follows a number (more digits, or the point and six
// decimals) overwrites those past its end, and the caller has the room.
inline char* put_leading(char* p, uint32_t value) {
  const uint64_t digits = digits8(value);
  const int count = value == 0 ? 1 : 8 - (__builtin_ctzll(digits) >> 3);
  const uint64_t text = (digits | kZeros) >> (8 * (8 - count));
  std::memcpy(p, &text, 8);
  return p + count;
}

// The decimal digits of `value`, in chunks of 8.
inline char* put_u64(char* p, uint64_t value) {
  constexpr uint64_t k8 = 100000000;
  if (value < k8) return put_leading(p, static_cast<uint32_t>(value));
  if (value < k8 * k8) {
    p = put_leading(p, static_cast<uint32_t>(value / k8));
  } else {
    p = put_leading(p, static_cast<uint32_t>(value / (k8 * k8)));
    p = put8(p, static_cast<uint32_t>(value / k8 % k8));
  }
  return put8(p, static_cast<uint32_t>(value % k8));
}

// Exactly 6 digits of `value` (below 10^6), with leading zeros; stores 8
// bytes like put_leading.
inline char* put6(char* p, uint32_t value) {
  const uint64_t text = (digits8(value) | kZeros) >> 16;
  std::memcpy(p, &text, 8);
  return p + 6;
}

}  // namespace

// printf rounds the exact binary value to six decimals, ties to even. Below
// 2^63 the integer part fits 64 bits and the fraction times 10^6 is exact
// in 128 bits, so the rounding is done here in integers; larger values and
// targets without 128-bit integers go through std::to_chars, which gives
// printf's bytes too.
char* put_fixed6(char* p, double x) {
  if (!std::isfinite(x)) return put_special(p, x, "%f");
#if defined(__SIZEOF_INT128__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const double magnitude = std::fabs(x);
  if (magnitude < 0x1p63) {
    uint64_t whole = static_cast<uint64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);  // exact
    uint64_t micros = 0;
    if (fraction != 0.0) {
      uint64_t bits;
      std::memcpy(&bits, &fraction, sizeof bits);
      const int biased = static_cast<int>(bits >> 52);
      uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
      int shift = 1074;  // fraction = mantissa * 2^-shift
      if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        shift = 1075 - biased;
      }
      // Below 2^-75 the fraction rounds to 0 micro-units.
      if (shift < 128) {
        using u128 = unsigned __int128;
        const u128 scaled = static_cast<u128>(mantissa) * 1000000u;
        u128 quotient = scaled >> shift;
        const u128 rest = scaled - (quotient << shift);
        const u128 half = static_cast<u128>(1) << (shift - 1);
        if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
        micros = static_cast<uint64_t>(quotient);
      }
      if (micros == 1000000) {
        ++whole;
        micros = 0;
      }
    }
    if (std::signbit(x)) *p++ = '-';
    p = put_u64(p, whole);
    *p++ = '.';
    return put6(p, static_cast<uint32_t>(micros));
  }
#endif
  return std::to_chars(p, p + kMaxNumberText, x, std::chars_format::fixed, 6).ptr;
}

char* put_scientific6(char* p, double x) {
  if (!std::isfinite(x)) return put_special(p, x, "%e");
  return std::to_chars(p, p + kMaxNumberText, x, std::chars_format::scientific, 6).ptr;
}

namespace {

// Lines go into one buffer that is handed to the stream when nearly full.
struct line_buffer {
  static constexpr size_t kSize = 1 << 16;
  static constexpr size_t kLine = 2 * kMaxNumberText + 3;
  FILE* fd;
  char text[kSize];
  char* end = text;
  explicit line_buffer(FILE* f) : fd(f) {}
  char* room() {
    if (end + kLine > text + kSize) flush();
    return end;
  }
  void flush() {
    std::fwrite(text, 1, static_cast<size_t>(end - text), fd);
    end = text;
  }
};

}  // namespace

void write_fixed_pairs(FILE* fd, const double (*values)[2], size_t n) {
  line_buffer lines(fd);
  for (size_t i = 0; i < n; ++i) {
    char* p = put_fixed6(lines.room(), values[i][0]);
    *p++ = '\t';
    p = put_fixed6(p, values[i][1]);
    *p++ = '\n';
    lines.end = p;
  }
  lines.flush();
}

void write_scientific_pairs(FILE* fd, const double* re, const double* im, size_t n) {
  line_buffer lines(fd);
  for (size_t j = 0; j < n; ++j) {
    char* p = lines.room();
    *p++ = '\t';
    p = put_scientific6(p, re[j]);
    *p++ = '\t';
    p = put_scientific6(p, im[j]);
    *p++ = '\n';
    lines.end = p;
  }
  lines.flush();
}
