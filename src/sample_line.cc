#include "sample_line.h"

#include <climits>

namespace {

// White space as the C locale's isspace sees it.
inline bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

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
  bool negative = false;
  if (*s == '-' || *s == '+') {
    negative = *s == '-';
    ++s;
  }
  if (!is_digit(*s)) return false;
  const unsigned long limit =
      negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
  unsigned long magnitude = 0;
  bool saturated = false;
  for (; is_digit(*s); ++s) {
    const unsigned digit = *s - '0';
    if (magnitude > (limit - digit) / 10)
      saturated = true;
    else
      magnitude = magnitude * 10 + digit;
  }
  if (saturated) magnitude = limit;
  // Modular conversions: -limit is LONG_MIN, and the cut keeps the low bits.
  const long converted = static_cast<long>(negative ? 0 - magnitude : magnitude);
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
