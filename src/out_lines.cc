// SPDX-License-Identifier: GPL-2.0-or-later
#include "out_lines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__) && defined(__SIZEOF_INT128__)
// The 8 decimal digits of each of `high` and `low` (both below 10^8), one a
// byte, those of `high` first: the steps of digits8 on both at once, in
// 16-bit lanes where the values allow.
inline __m128i digits16(uint32_t high, uint32_t low) {
  const __m128i v = _mm_set_epi64x(low, high);
  // v / 10000 as (v * ceil(2^45 / 10^4)) >> 45, exact below 10^8.
  const __m128i q = _mm_srli_epi64(_mm_mul_epu32(v, _mm_set1_epi32(static_cast<int>(3518437209u))), 45);
  // v - q * 10000 in the low 16 bits, where it fits.
  const __m128i r = _mm_and_si128(_mm_sub_epi16(v, _mm_mullo_epi16(q, _mm_set1_epi32(10000))),
                                  _mm_set1_epi64x(0xFFFF));
  // 32-bit lanes: 4-digit parts, the higher first.
  const __m128i parts4 = _mm_or_si128(q, _mm_slli_epi64(r, 32));
  // Each part / 100 as (x * 5243) >> 19, exact below 43699.
  const __m128i h = _mm_srli_epi16(_mm_mulhi_epu16(parts4, _mm_set1_epi32(5243)), 3);
  const __m128i l = _mm_sub_epi16(parts4, _mm_mullo_epi16(h, _mm_set1_epi32(100)));
  const __m128i parts2 = _mm_or_si128(h, _mm_slli_epi32(l, 16));
  // Each 2-digit part / 10 as (x * 6554) >> 16, exact below 100.
  const __m128i t = _mm_mulhi_epu16(parts2, _mm_set1_epi16(6554));
  const __m128i u = _mm_sub_epi16(parts2, _mm_mullo_epi16(t, _mm_set1_epi16(10)));
  return _mm_or_si128(t, _mm_slli_epi16(u, 8));
}

// `value` (below 10^16) without leading zeros; 0 gives "0". Stores 16
// bytes at `p`, like put_leading, and skips the zeros without a branch.
inline char* put_below16(char* p, uint64_t value) {
  constexpr uint64_t k8 = 100000000;
  const __m128i digits = digits16(static_cast<uint32_t>(value / k8), static_cast<uint32_t>(value % k8));
  const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digits, _mm_setzero_si128())));
  const int skipped = __builtin_ctz(~zeros | 0x8000u);  // the last digit stays
  const __m128i text = _mm_or_si128(digits, _mm_set1_epi8('0'));
  using u128 = unsigned __int128;
  u128 bytes;
  std::memcpy(&bytes, &text, 16);
  bytes >>= 8 * skipped;
  std::memcpy(p, &bytes, 16);
  return p + 16 - skipped;
}

// The text of 1 to 999 without leading zeros, and its length: the digits
// above the 16th of a 64-bit value.
struct short_text {
  uint32_t text;
  uint32_t length;
};
constexpr auto kTopDigits = [] {
  std::array<short_text, 1000> table{};
  for (uint32_t t = 1; t < 1000; ++t) {
    const uint32_t length = t >= 100 ? 3 : t >= 10 ? 2 : 1;
    uint32_t text = 0;
    for (uint32_t k = 0, rest = t; k < length; ++k, rest /= 10)
      text |= ('0' + rest % 10) << (8 * (length - 1 - k));
    table[t] = {text, length};
  }
  return table;
}();

// `value` (below 10^19) without leading zeros; stores 20 bytes at `p`.
inline char* put_whole(char* p, uint64_t value) {
  constexpr uint64_t k16 = 10000000000000000;
  if (value < k16) return put_below16(p, value);
  const short_text top = kTopDigits[value / k16];
  std::memcpy(p, &top.text, 4);
  p += top.length;
  constexpr uint64_t k8 = 100000000;
  const uint64_t rest = value % k16;
  const __m128i text = _mm_or_si128(digits16(static_cast<uint32_t>(rest / k8), static_cast<uint32_t>(rest % k8)),
                                    _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
  return p + 16;
}
#else
inline char* put_below16(char* p, uint64_t value) { return put_u64(p, value); }
inline char* put_whole(char* p, uint64_t value) { return put_u64(p, value); }
#endif

}  // namespace

// printf rounds the exact binary value to six decimals, ties to even. Below
// 2^63 the integer part fits 64 bits and the fraction times 10^6 is exact
// in 128 bits, so the rounding is done here in integers, straight from the
// bits; larger values, infinities and NaNs, and targets without 128-bit
// integers go through the C++ and C libraries, which give printf's bytes.
namespace {

inline char* put_fixed6_here(char* p, double x) {
#if defined(__SIZEOF_INT128__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  if (__builtin_expect(biased < 1023 + 63, 1)) {
    // |x| = mantissa * 2^-shift
    const uint64_t hidden = biased != 0 ? uint64_t{1} << 52 : 0;
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | hidden;
    const int shift = biased != 0 ? 1075 - biased : 1074;
    *p = '-';
    p += bits >> 63;
    if (shift <= 0) {  // from 2^52 up: a whole number
      p = put_whole(p, mantissa << -shift);
      std::memcpy(p, ".000000", 8);
      return p + 7;
    }
    uint64_t whole = shift < 64 ? mantissa >> shift : 0;
    const uint64_t fraction = shift < 64 ? mantissa & ((uint64_t{1} << shift) - 1) : mantissa;
    // Rounded to nearest by adding half a unit; an exact tie (nothing left
    // below the unit after that) then goes to the even neighbour. From 256
    // up the fraction times 10^6 fits 64 bits; below 2^-75 it rounds to 0
    // micro-units.
    uint64_t micros = 0;
    if (shift <= 44) {
      const uint64_t half = uint64_t{1} << (shift - 1);
      const uint64_t sum = fraction * 1000000u + half;
      const uint64_t below = sum & ((half << 1) - 1);
      micros = sum >> shift;
      micros &= ~static_cast<uint64_t>(below == 0);
    } else if (shift < 128) {
      using u128 = unsigned __int128;
      const u128 half = static_cast<u128>(1) << (shift - 1);
      const u128 sum = static_cast<u128>(fraction) * 1000000u + half;
      const u128 below = sum & ((half << 1) - 1);
      micros = static_cast<uint64_t>(sum >> shift);
      micros &= ~static_cast<uint64_t>(below == 0);
    }
    // 0.9999995 and up round into the integer part.
    const uint64_t carry = micros == 1000000;
    whole += carry;
    micros -= carry * 1000000;
    p = put_below16(p, whole);  // below 2^52
    *p++ = '.';
    return put6(p, static_cast<uint32_t>(micros));
  }
#endif
  if (!std::isfinite(x)) return put_special(p, x, "%f");
  return std::to_chars(p, p + kMaxNumberText, x, std::chars_format::fixed, 6).ptr;
}

}  // namespace

char* put_fixed6(char* p, double x) { return put_fixed6_here(p, x); }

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
    char* p = put_fixed6_here(lines.room(), values[i][0]);
    *p++ = '\t';
    p = put_fixed6_here(p, values[i][1]);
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
