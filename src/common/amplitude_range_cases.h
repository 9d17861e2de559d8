// SPDX-License-Identifier: GPL-2.0-or-later
// The amplitude clamp of both editions side by side: the current edition
// clamps to -2048..2047, the earlier one symmetrically to -2047..2047.
// Each edition's tests check its own column.
#pragma once

#include <cstdint>
#include <vector>

struct amplitude_range_case {
  int16_t value;
  int16_t current;  // after the current edition's amplitude_range
  int16_t earlier;  // after the earlier edition's amplitude_range
};

inline constexpr amplitude_range_case amplitude_range_cases[] = {
    {-32768, -2048, -2047}, {-2049, -2048, -2047}, {-2048, -2048, -2047}, {-2047, -2047, -2047},
    {0, 0, 0},              {2047, 2047, 2047},    {2048, 2047, 2047},    {32767, 2047, 2047},
};

// The values for which `clamp` (one edition's amplitude_range) does not give
// the result in the column `expected`; empty when the edition is right.
template <typename Clamp>
std::vector<int16_t> amplitude_range_mismatches(Clamp clamp, int16_t amplitude_range_case::*expected) {
  std::vector<int16_t> wrong;
  for (const auto& c : amplitude_range_cases) {
    int16_t v = c.value;
    clamp(&v);
    if (v != c.*expected) wrong.push_back(c.value);
  }
  return wrong;
}
