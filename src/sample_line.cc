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
// that scan_plain_lines may load 16 bytes at any position before the end.
constexpr size_t kSlack = 16;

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

// Where the newline and the first tab before it are among the 16 bytes at
// `s`; false when either is missing (the sentinel after the data holds no
// newline, so a line the block cuts is missing its newline here, as is a
// longer line).
#if defined(__SSE2__)
inline bool line_marks(const unsigned char* s, unsigned* end, unsigned* tab) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const unsigned newlines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  if (newlines == 0) return false;
  *end = static_cast<unsigned>(__builtin_ctz(newlines));
  const unsigned tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')))) &
                        ((1u << *end) - 1);
  if (tabs == 0) return false;
  *tab = static_cast<unsigned>(__builtin_ctz(tabs));
  return true;
}
#else
// The top bit of each byte of `word` that equals `c`, and no other bit.
inline uint64_t bytes_equal(uint64_t word, unsigned char c) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t x = word ^ (0x0101010101010101ULL * c);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The index of the first byte of the two words that equals `c`, or 16.
inline unsigned first_equal(const uint64_t words[2], unsigned char c) {
  const uint64_t low = bytes_equal(words[0], c);
  if (low != 0) return static_cast<unsigned>(__builtin_ctzll(low)) >> 3;
  const uint64_t high = bytes_equal(words[1], c);
  return high != 0 ? 8 + (static_cast<unsigned>(__builtin_ctzll(high)) >> 3) : 16;
}

inline bool line_marks(const unsigned char* s, unsigned* end, unsigned* tab) {
  uint64_t words[2];
  std::memcpy(words, s, 16);
  *end = first_equal(words, '\n');
  *tab = first_equal(words, '\t');
  return *end < 16 && *tab < *end;
}
#endif

}  // namespace

// Each line's end is found from the 16 bytes at its start (plain lines are
// at most 14 bytes long), and its fields' lengths from the same bytes: the
// only chain from one line to the next is the position of its newline, so
// the processor works on several lines at once.
template <typename T>
size_t scan_plain_lines(line_reader* lines, T* i, T* q, size_t count) {
  if (lines->begin >= lines->end) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lines->text) + lines->begin;
  size_t k = 0;
  for (; k < count; ++k) {
    unsigned end, tab;
    if (!line_marks(s, &end, &tab)) break;
    int16_t vi, vq;
    if (!plain_value(s, tab, &vi) || !plain_value(s + tab + 1, end - tab - 1, &vq)) break;
    i[k] = vi;
    q[k] = vq;
    s += end + 1;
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
