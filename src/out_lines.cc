// SPDX-License-Identifier: GPL-2.0-or-later
#include "out_lines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

// "%e" of whole numbers below 2^64 (lagmatch's lags on integer samples are
// all whole): the exact value's digits are at hand, so its seventh
// significant digit is rounded here, ties to even as printf does; the
// remaining values go through the C++ library, which gives printf's bytes.
namespace {

constexpr uint64_t kPowers10[20] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000,
                                    10000000000000000000u};

// The whole value of |x| when it is one below 2^64.
inline bool whole_magnitude(double x, uint64_t* whole) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{biased != 0} << 52);
  if (biased >= 1075) {  // from 2^52 up
    if (biased >= 1075 + 12) return false;
    *whole = mantissa << (biased - 1075);
    return true;
  }
  const int shift = biased != 0 ? 1075 - biased : 1074;
  if (shift >= 64) {  // below 2^-11: only zero is whole
    *whole = 0;
    return mantissa == 0;
  }
  if ((mantissa & ((uint64_t{1} << shift) - 1)) != 0) return false;
  *whole = mantissa >> shift;
  return true;
}

#if defined(__SIZEOF_INT128__)
// floor(2^64 / 10^k), for k from 1 to 13.
constexpr auto kInverse10 = [] {
  std::array<uint64_t, 14> table{};
  for (int k = 1; k < 14; ++k) table[k] = static_cast<uint64_t>((static_cast<unsigned __int128>(1) << 64) / kPowers10[k]);
  return table;
}();
#endif

// value / 10^k and its remainder, for k from 1 to 13: the high half of
// value times floor(2^64 / 10^k) is the quotient or one less (the product
// falls short of value·2^64 / 10^k by less than value < 2^64), which one
// look at the remainder settles, without a division.
inline uint64_t divide_by_power(uint64_t value, int k, uint64_t* rest) {
  const uint64_t unit = kPowers10[k];
#if defined(__SIZEOF_INT128__)
  uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(value) * kInverse10[k]) >> 64);
  uint64_t r = value - q * unit;
  const bool short_by_one = r >= unit;
  q += short_by_one;
  r -= short_by_one ? unit : 0;
  *rest = r;
  return q;
#else
  const uint64_t q = value / unit;
  *rest = value - q * unit;
  return q;
#endif
}

// "%e" of a whole `value`: d.dddddde+XX.
inline char* put_scientific_whole(char* p, uint64_t value) {
  // floor(log10(value)) + 1 from the bit length (1233 / 4096 is just
  // above log10(2)), corrected by one comparison.
  // (value | 1 has the same digit count, and gives 0 its one digit.)
  const uint64_t odd = value | 1;
  const int bits = 64 - __builtin_clzll(odd);
  const int guess = (bits * 1233) >> 12;
  const int digits = guess + 1 - (odd < kPowers10[guess]);
  uint64_t kept = value;  // the seven significant digits
  int exponent = digits - 1;
  if (digits > 7) {
    const uint64_t unit = kPowers10[digits - 7];
    uint64_t rest;
    kept = divide_by_power(value, digits - 7, &rest);
    const uint64_t half = unit / 2;
    // Without branches: the rounding goes either way at random.
    kept += static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & kept & 1);
    if (kept == 10000000) {  // 9999999.5 and up round to the next power
      kept = 1000000;
      ++exponent;
    }
  } else {
    kept *= kPowers10[7 - digits];
  }
  // "0ddddddd" from put8, moved to "d.dddddd".
  const uint64_t text = (digits8(static_cast<uint32_t>(kept)) | kZeros) >> 8;
  const uint64_t pointed = (text & 0xFF) | (uint64_t{'.'} << 8) | ((text & ~uint64_t{0xFF}) << 8);
  std::memcpy(p, &pointed, 8);
  const char e[4] = {'e', '+', static_cast<char>('0' + exponent / 10), static_cast<char>('0' + exponent % 10)};
  std::memcpy(p + 8, e, 4);
  return p + 12;
}

inline char* put_scientific6_here(char* p, double x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t whole;
  if (whole_magnitude(x, &whole)) {
    *p = '-';
    p += std::signbit(x);
    return put_scientific_whole(p, whole);
  }
#endif
  if (!std::isfinite(x)) return put_special(p, x, "%e");
  return std::to_chars(p, p + kMaxNumberText, x, std::chars_format::scientific, 6).ptr;
}

}  // namespace

char* put_scientific6(char* p, double x) { return put_scientific6_here(p, x); }

namespace {

// Lines go into one buffer that is handed to the stream in whole 4 KiB
// blocks: the stream fills its own 4 KiB buffer from them and writes the
// rest straight from here, so a large file goes out in large writes (an
// unaligned hand-over left the stream writing 4 KiB at a time). The big
// buffer is on the heap; without memory for it, a small one on the stack
// does.
struct line_buffer {
  static constexpr size_t kBlock = 4096;
  static constexpr size_t kLine = 2 * kMaxNumberText + 3;
  static constexpr size_t kLarge = 1 << 18;
  static constexpr size_t kSmall = 1 << 15;
  static_assert(kLarge % kBlock == 0 && kSmall % kBlock == 0);
  FILE* fd;
  char small[kSmall + kLine];
  char* text;
  size_t size;
  char* end;
  explicit line_buffer(FILE* f) : fd(f) {
    text = static_cast<char*>(std::malloc(kLarge + kLine));
    size = kLarge;
    if (text == nullptr) {
      text = small;
      size = kSmall;
    }
    end = text;
  }
  ~line_buffer() {
    if (text != small) std::free(text);
  }
  line_buffer(const line_buffer&) = delete;
  line_buffer& operator=(const line_buffer&) = delete;
  // The first `bytes` (whole blocks) to the stream, the rest moved up.
  void hand_over(size_t bytes) {
    std::fwrite(text, 1, bytes, fd);
    const size_t rest = static_cast<size_t>(end - text) - bytes;
    std::memmove(text, text + bytes, rest);
    end = text + rest;
  }
  void flush() { hand_over(static_cast<size_t>(end - text)); }
};

// The lines put by put_line(p, i) for i below n; the position is kept in a
// local, so that the stores of one line do not wait on those of the last.
template <typename Put>
void write_lines(FILE* fd, size_t n, Put put_line) {
  line_buffer lines(fd);
  char* const full = lines.text + lines.size;
  char* p = lines.end;
  for (size_t i = 0; i < n; ++i) {
    if (p >= full) {
      lines.end = p;
      lines.hand_over(lines.size);
      p = lines.end;
    }
    p = put_line(p, i);
  }
  lines.end = p;
  lines.flush();
}

}  // namespace

#if defined(__x86_64__) && defined(__SIZEOF_INT128__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Lines whose two values are both whole, from 2^52 up to 2^63 (freqmatch's
// bins at large M are nearly all so): each has 16 to 19 digits, the low
// sixteen of both, 32 in all, in one AVX2 pass of digits16's steps, the
// others from the table; other lines as above.
namespace {

constexpr uint64_t kE8 = 100000000;
constexpr uint64_t kE16 = kE8 * kE8;

// |x| = top·10^16 + high·10^8 + low, and the sign, when x is whole with
// 2^52 <= |x| < 2^63 (top is below 1000, and 0 has no digits in the table).
struct big_whole {
  uint64_t top;
  uint32_t high, low;
  uint64_t negative;
};

inline bool as_big_whole(double x, big_whole* w) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const unsigned above = (static_cast<unsigned>(bits >> 52) & 0x7FF) - 1075;  // from 2^52 up
  if (above > 10) return false;
  const uint64_t value = ((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52)) << above;
  w->top = value / kE16;
  const uint64_t rest = value - w->top * kE16;
  w->high = static_cast<uint32_t>(rest / kE8);
  w->low = static_cast<uint32_t>(rest - w->high * kE8);
  w->negative = bits >> 63;
  return true;
}

__attribute__((target("avx2"))) inline __m256i digits32(const big_whole& a, const big_whole& b) {
  const __m256i v = _mm256_set_epi64x(b.low, b.high, a.low, a.high);
  const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(v, _mm256_set1_epi32(static_cast<int>(3518437209u))), 45);
  const __m256i r = _mm256_and_si256(_mm256_sub_epi16(v, _mm256_mullo_epi16(q, _mm256_set1_epi32(10000))),
                                     _mm256_set1_epi64x(0xFFFF));
  const __m256i parts4 = _mm256_or_si256(q, _mm256_slli_epi64(r, 32));
  const __m256i h = _mm256_srli_epi16(_mm256_mulhi_epu16(parts4, _mm256_set1_epi32(5243)), 3);
  const __m256i l = _mm256_sub_epi16(parts4, _mm256_mullo_epi16(h, _mm256_set1_epi32(100)));
  const __m256i parts2 = _mm256_or_si256(h, _mm256_slli_epi32(l, 16));
  const __m256i t = _mm256_mulhi_epu16(parts2, _mm256_set1_epi16(6554));
  const __m256i u = _mm256_sub_epi16(parts2, _mm256_mullo_epi16(t, _mm256_set1_epi16(10)));
  return _mm256_or_si256(_mm256_or_si256(t, _mm256_slli_epi16(u, 8)), _mm256_set1_epi8('0'));
}

// One value: its sign, top digits, sixteen digits and six zero decimals,
// then `end` ('\t' or '\n').
inline char* put_big_whole(char* p, const big_whole& w, __m128i digits, char end) {
  *p = '-';
  p += w.negative;
  const short_text top = kTopDigits[w.top];
  std::memcpy(p, &top.text, 4);
  p += top.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), digits);
  const char decimals[8] = {'.', '0', '0', '0', '0', '0', '0', end};
  std::memcpy(p + 16, decimals, 8);
  return p + 24;
}

// write_lines with the line above inlined (GCC inlines no AVX2 code into
// code built without it).
__attribute__((target("avx2"))) void write_fixed_pairs_avx2(FILE* fd, const double (*values)[2], size_t n) {
  line_buffer lines(fd);
  char* const full = lines.text + lines.size;
  char* p = lines.end;
  for (size_t i = 0; i < n; ++i) {
    if (p >= full) {
      lines.end = p;
      lines.hand_over(lines.size);
      p = lines.end;
    }
    big_whole a, b;
    if (as_big_whole(values[i][0], &a) && as_big_whole(values[i][1], &b)) {
      const __m256i digits = digits32(a, b);
      p = put_big_whole(p, a, _mm256_castsi256_si128(digits), '\t');
      p = put_big_whole(p, b, _mm256_extracti128_si256(digits, 1), '\n');
    } else {
      p = put_fixed6_here(p, values[i][0]);
      *p++ = '\t';
      p = put_fixed6_here(p, values[i][1]);
      *p++ = '\n';
    }
  }
  lines.end = p;
  lines.flush();
}

}  // namespace
#endif

void write_fixed_pairs(FILE* fd, const double (*values)[2], size_t n) {
#if defined(__x86_64__) && defined(__SIZEOF_INT128__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return write_fixed_pairs_avx2(fd, values, n);
#endif
  write_lines(fd, n, [values](char* p, size_t i) {
    p = put_fixed6_here(p, values[i][0]);
    *p++ = '\t';
    p = put_fixed6_here(p, values[i][1]);
    *p++ = '\n';
    return p;
  });
}

void write_scientific_pairs(FILE* fd, const double* re, const double* im, size_t n) {
  write_lines(fd, n, [re, im](char* p, size_t j) {
    *p++ = '\t';
    p = put_scientific6_here(p, re[j]);
    *p++ = '\t';
    p = put_scientific6_here(p, im[j]);
    *p++ = '\n';
    return p;
  });
}
