// SPDX-License-Identifier: GPL-2.0-or-later
// Frequencies written as a number with an optional unit ("2.4 GHz").
#pragma once

#include <cstdint>

#include "bsearch_procedures.h"

extern keyword_t arr_unit[4];
extern dictionary_t units;

// Writes the frequency of `line` in whole hertz (0 when it holds no number).
void get_hz(const char* line, int64_t* freq_hz);
