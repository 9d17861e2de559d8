// SPDX-License-Identifier: GPL-2.0-or-later
#include "value_prefix.h"

#include <cstdio>

// Prints a value in the largest unit it reaches, so 2400000000 gives "2.40 G" after padding;
// negative values fall below each limit and stay unscaled.
void print_value_prefix(long long value) {
  long long divisor;
  char prefix;
  if (value > 999999999) {
    divisor = 1000000000;
    prefix = 'G';
  } else if (value > 999999) {
    divisor = 1000000;
    prefix = 'M';
  } else if (value > 999) {
    divisor = 1000;
    prefix = 'k';
  } else {
    std::printf("%8lld.00 ", value);
    return;
  }
  std::printf("%8.2f %c", static_cast<double>(value) / static_cast<double>(divisor), prefix);
}
