// SPDX-License-Identifier: GPL-2.0-or-later
// Frequencies written as a number with an optional unit ("2.4 GHz").
#pragma once

#include <cstdint>
#include <string>

#include "bsearch_procedures.h"

extern keyword_t arr_unit[4];
extern dictionary_t units;

// Writes the frequency of `line` in whole hertz (0 when it holds no number).
void get_hz(const char* line, int64_t* freq_hz);

// The word behind the number of a frequency text when it is not exactly one
// of the units, so that get_hz reads it as something else ("Mhz" as no
// unit, "kHzx" as kHz); empty when there is no such word.
std::string unknown_hz_unit(const char* line);
