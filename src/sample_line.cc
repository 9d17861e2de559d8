// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_line.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// White space as the C locale's isspace sees it.
inline bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%hd" conversion at *p, which moves past what it read.
//
// Values outside the 16-bit range keep what the C library makes of them:
// the digits are converted to a long, saturating at LONG_MIN and LONG_MAX
// (so the result depends on the width of long: 64 bits on x86-64, 32 on the
// board), and that long is cut to its low 16 bits. So «40000» gives -25536,
// «-40000» 25536, and «99999999999999999999» gives -1 (LONG_MAX cut).
bool scan_short(const char** p, int16_t* value) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*p);
  while (is_blank(*s)) ++s;
  // Sign and digits without branches on the data where it can be helped:
  // random signs and lengths would make the processor guess wrong often.
  const uint64_t negative = *s == '-';
  s += negative | (*s == '+');
  const unsigned char* const digits = s;
  uint64_t magnitude = 0;
  for (unsigned d; (d = *s - 48u) <= 9; ++s) magnitude = magnitude * 10 + d;
  if (s == digits) return false;
  const uint64_t limit = static_cast<uint64_t>(LONG_MAX) + negative;
  if (s - digits > 18) {
    // Long runs of digits: up to 19 significant ones fit 64 bits.
    const unsigned char* first = digits;
    while (*first == '0') ++first;
    if (s - first > 19) magnitude = limit;
  }
  if (magnitude > limit) magnitude = limit;
  // Modular conversions: -limit is LONG_MIN, and the cut keeps the low bits.
  const long converted = static_cast<long>((magnitude ^ (0 - negative)) + negative);
  *value = static_cast<int16_t>(converted);
  *p = reinterpret_cast<const char*>(s);
  return true;
}

// Bytes after the end of the read data that are always there and zero, so
// that scan_plain_lines may load 64 bytes at any position before the end.
constexpr size_t kSlack = 64;

// The fields of a plain line at `s`, its tab and newline at `tab` and
// `end`: an optional '-' and one to five digits each; as scan_short, the
// long is cut to its low 16 bits.
#if defined(__SSE2__)
// Both at once, one a 64-bit lane: each field's digit values moved to the
// top of its word with zeros shifted in below (the first digit the lowest
// byte still, and the most significant), checked in one comparison, and
// summed in pairs, fours and eights.
inline bool plain_pair(const unsigned char* s, unsigned tab, unsigned end, int16_t* vi, int16_t* vq) {
  const unsigned char* const second = s + tab + 1;
  const uint64_t negative_i = *s == '-', negative_q = *second == '-';
  const unsigned count_i = tab - static_cast<unsigned>(negative_i);
  const unsigned count_q = end - tab - 1 - static_cast<unsigned>(negative_q);
  if (count_i - 1 > 4 || count_q - 1 > 4) return false;  // 0 digits wraps round too
  uint64_t wi, wq;
  std::memcpy(&wi, s + negative_i, 8);
  std::memcpy(&wq, second + negative_q, 8);
  // '0' taken from every byte at once: a borrow out of a byte below '0'
  // only reaches the byte after it, and that byte already fails the check
  // or is shifted out. The zeros shifted in are digits 0.
  constexpr uint64_t kZeros = 0x3030303030303030ULL;
  wi = (wi - kZeros) << (8 * (8 - count_i));
  wq = (wq - kZeros) << (8 * (8 - count_q));
  const __m128i d = _mm_set_epi64x(static_cast<long long>(wq), static_cast<long long>(wi));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)) != 0xFFFF) return false;
  const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                      _mm_srli_epi16(d, 8));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
  const __m128i eights = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi64x(10000)), _mm_srli_epi64(fours, 32));
  const uint64_t i = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
  const uint64_t q = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 8)));
  *vi = static_cast<int16_t>((i ^ (0 - negative_i)) + negative_i);
  *vq = static_cast<int16_t>((q ^ (0 - negative_q)) + negative_q);
  return true;
}
#else
// Non-zero bytes where the word's bytes are not '0' to '9' (a carry out of
// one only reaches the bytes after the first such one).
inline uint64_t not_digits(uint64_t word) {
  return ((word & 0xF0F0F0F0F0F0F0F0ULL) | (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ^
         0x3333333333333333ULL;
}

// The value of `length` (1 to 5) digits at the start of `word`, the first
// digit in the lowest byte: moved to the top of the word, then summed in
// pairs, fours and eights.
inline uint64_t digits_value(uint64_t word, unsigned length) {
  uint64_t d = (word - 0x3030303030303030ULL) << (8 * (8 - length));
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFULL;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFULL;
  return (d * 10000 + (d >> 32)) & 0xFFFFFFFFULL;
}

// The `length` bytes at `p` as an optional '-' and one to five digits; as
// scan_short, the long is cut to its low 16 bits.
inline bool plain_value(const unsigned char* p, unsigned length, int16_t* value) {
  const uint64_t negative = *p == '-';
  const unsigned count = length - static_cast<unsigned>(negative);
  if (count - 1 > 4) return false;  // 0 digits wraps round too
  uint64_t word;
  std::memcpy(&word, p + negative, 8);
  if ((not_digits(word) & (~uint64_t{0} >> (64 - 8 * count))) != 0) return false;
  *value = static_cast<int16_t>((digits_value(word, count) ^ (0 - negative)) + negative);
  return true;
}

inline bool plain_pair(const unsigned char* s, unsigned tab, unsigned end, int16_t* vi, int16_t* vq) {
  return plain_value(s, tab, vi) && plain_value(s + tab + 1, end - tab - 1, vq);
}
#endif

// The newlines and the tabs among the 64 bytes at `s`, one bit a byte (bit
// j for s[j]).
#if defined(__SSE2__)
inline void line_marks(const unsigned char* s, uint64_t* newlines, uint64_t* tabs) {
  const __m128i newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
  uint64_t n = 0, t = 0;
  for (int j = 0; j < 4; ++j) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * j));
    n |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))} << (16 * j);
    t |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab)))} << (16 * j);
  }
  *newlines = n;
  *tabs = t;
}
#else
// One bit for each byte of `word` that equals `c`, the first byte's lowest:
// the top bit of each such byte (no carry crosses a byte), gathered by a
// multiplication into the top byte.
inline uint64_t bytes_equal(uint64_t word, unsigned char c) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t x = word ^ (0x0101010101010101ULL * c);
  const uint64_t tops = ~(((x & kLow7) + kLow7) | x | kLow7);
  return ((tops >> 7) * 0x0102040810204080ULL) >> 56;
}

inline void line_marks(const unsigned char* s, uint64_t* newlines, uint64_t* tabs) {
  uint64_t n = 0, t = 0;
  for (int j = 0; j < 8; ++j) {
    uint64_t word;
    std::memcpy(&word, s + 8 * j, 8);
    n |= bytes_equal(word, '\n') << (8 * j);
    t |= bytes_equal(word, '\t') << (8 * j);
  }
  *newlines = n;
  *tabs = t;
}
#endif

}  // namespace

// The newlines and tabs of 64 bytes at a time are found at once, and each
// line's fields from the lowest bits left: the only chain from one line to
// the next is clearing those bits, so the processor works on several lines
// at once. A plain line (at most 14 bytes) has its first tab before its
// newline and no other tab, so after each line one tab and one newline are
// used up.
template <typename T>
size_t scan_plain_lines(line_reader* lines, T* i, T* q, size_t count) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lines->text) + lines->begin;
  const unsigned char* const stop = reinterpret_cast<const unsigned char*>(lines->text) + lines->end;
  size_t k = 0;
  while (k < count && s < stop) {
    uint64_t newlines, tabs;
    line_marks(s, &newlines, &tabs);
    unsigned start = 0;  // of the next line in the window
    bool plain = true;
    for (; newlines != 0 && k < count; newlines &= newlines - 1, tabs &= tabs - 1) {
      const unsigned end = static_cast<unsigned>(__builtin_ctzll(newlines));
      const unsigned tab = tabs != 0 ? static_cast<unsigned>(__builtin_ctzll(tabs)) : 64;
      int16_t vi, vq;
      // (The tab is never before the line's start, as each line taken had
      // exactly one; the unsigned comparison keeps reads inside it anyway.)
      plain = tab - start < end - start && plain_pair(s + start, tab - start, end - start, &vi, &vq);
      if (!plain) break;
      i[k] = vi;
      q[k] = vq;
      ++k;
      start = end + 1;
    }
    s += start;
    // Another form, or no whole line in the window: a longer line, or one
    // the block cuts (the zeros after the data hold no newline).
    if (!plain || start == 0) break;
  }
  lines->begin = static_cast<size_t>(reinterpret_cast<const char*>(s) - lines->text);
  return k;
}

template size_t scan_plain_lines<int16_t>(line_reader*, int16_t*, int16_t*, size_t);
template size_t scan_plain_lines<double>(line_reader*, double*, double*, size_t);

int scan_sample_line(const char* line, int16_t* i, int16_t* q) {
  if (!scan_short(&line, i)) return 0;
  if (!scan_short(&line, q)) return 1;
  return 2;
}

char* read_line(line_reader* lines) {
  for (;;) {
    char* const text = lines->text;
    if (lines->begin < lines->end) {
      char* const first = text + lines->begin;
      auto* newline = static_cast<char*>(std::memchr(first, '\n', lines->end - lines->begin));
      if (newline != nullptr) {
        *newline = '\0';
        lines->begin = static_cast<size_t>(newline - text) + 1;
        return first;
      }
      if (lines->at_end) {  // the last line, without a newline
        text[lines->end] = '\0';
        lines->begin = lines->end;
        return first;
      }
    }
    if (lines->at_end) return nullptr;
    // Keep the start of a line cut by the block's end, and read on after it.
    const size_t kept = lines->end - lines->begin;
    if (kept > 0 && lines->begin > 0) std::memmove(text, text + lines->begin, kept);
    lines->begin = 0;
    lines->end = kept;
    if (lines->capacity - kept < 4096) {  // room for a block and the slack
      // Doubling past the size type's range counts as no memory left.
      const size_t grown = lines->capacity == 0 ? size_t{1} << 16
                           : lines->capacity <= SIZE_MAX / 2 ? 2 * lines->capacity
                                                              : 0;
      char* more = grown != 0 ? static_cast<char*>(std::realloc(text, grown)) : nullptr;
      if (more == nullptr) {
        lines->at_end = true;
        lines->no_memory = true;
        lines->begin = lines->end;
        return nullptr;
      }
      lines->text = more;
      lines->capacity = grown;
    }
    const size_t got = std::fread(lines->text + kept, 1, lines->capacity - kept - kSlack, lines->file);
    lines->end = kept + got;
    std::memset(lines->text + lines->end, 0, kSlack);
    if (got == 0) lines->at_end = true;
  }
}

void release_lines(line_reader* lines) {
  std::free(lines->text);
  lines->text = nullptr;
  lines->capacity = lines->begin = lines->end = 0;
}
