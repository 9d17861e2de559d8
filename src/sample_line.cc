// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_line.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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
    if (lines->capacity - kept < 4096) {  // room for a block and the final NUL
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
    const size_t got = std::fread(lines->text + kept, 1, lines->capacity - kept - 1, lines->file);
    lines->end = kept + got;
    if (got == 0) lines->at_end = true;
  }
}

void release_lines(line_reader* lines) {
  std::free(lines->text);
  lines->text = nullptr;
  lines->capacity = lines->begin = lines->end = 0;
}
