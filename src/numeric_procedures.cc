// SPDX-License-Identifier: GPL-2.0-or-later
#include "numeric_procedures.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Sorted by byte order; the code is the power of 1000 the unit scales by.
keyword_t arr_unit[4] = {{"GHz", 3}, {"Hz", 0}, {"MHz", 2}, {"kHz", 1}};
dictionary_t units = {arr_unit, 4};

namespace {

// Truncates toward zero; out-of-range and infinite values stop at the
// nearest int64 bound and NaN gives 0, where a plain cast would be undefined.
int64_t truncate_to_int64(double value) {
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= two_pow_63) return std::numeric_limits<int64_t>::max();
  if (value < -two_pow_63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

void get_hz(const char* line, int64_t* freq_hz) {
  double number = 0.0;
  char unit[4] = {0, 0, 0, 0};
  uint8_t code = 0;
  if (std::sscanf(line, "%lf %3s", &number, unit) == 2) get_key(&units, unit, &code);
  double multiplier = 1.0;
  switch (code) {
    case 1: multiplier = 1000.0; break;
    case 2: multiplier = 1000000.0; break;
    case 3: multiplier = 1000000000.0; break;
    default: break;
  }
  *freq_hz = truncate_to_int64(number * multiplier);
}

std::string unknown_hz_unit(const char* line) {
  double number = 0.0;
  int word_start = -1;
  // The same number as get_hz's scan; the word starts where its %3s would.
  if (std::sscanf(line, "%lf %n", &number, &word_start) != 1 || word_start < 0) return "";
  const char* word = line + word_start;
  size_t length = 0;
  while (word[length] != '\0' && !std::isspace(static_cast<unsigned char>(word[length]))) ++length;
  if (length == 0) return "";
  for (const keyword_t& unit : arr_unit)
    if (std::strlen(unit.word) == length && std::strncmp(unit.word, word, length) == 0) return "";
  return std::string(word, length);
}
