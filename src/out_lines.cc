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

// `count` digits of `value`, with leading zeros.
inline char* put_digits(char* p, uint32_t value, int count) {
  for (int k = count - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + count;
}

}  // namespace

// printf rounds the exact binary value to six decimals, ties to even. Below
// 2^63 the integer part fits 64 bits and the fraction times 10^6 is exact
// in 128 bits, so the rounding is done here in integers; larger values and
// targets without 128-bit integers go through std::to_chars, which gives
// printf's bytes too.
char* put_fixed6(char* p, double x) {
  if (!std::isfinite(x)) return put_special(p, x, "%f");
  const double magnitude = std::fabs(x);
#if defined(__SIZEOF_INT128__)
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
    p = std::to_chars(p, p + 20, whole).ptr;
    *p++ = '.';
    return put_digits(p, static_cast<uint32_t>(micros), 6);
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
