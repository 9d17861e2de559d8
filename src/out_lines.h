// SPDX-License-Identifier: GPL-2.0-or-later
// The lines of "out.txt", byte for byte what printf gives for "%f\t%f\n"
// (freqmatch's bins) and "\t%e\t%e\n" (lagmatch's lags), several times
// faster.
#pragma once

#include <cstddef>
#include <cstdio>

// The longest text one value can take in either format (DBL_MAX in "%f").
constexpr size_t kMaxNumberText = 320;

// Each writes one value at `p`, which has room for kMaxNumberText bytes,
// and returns the end of the value.
char* put_fixed6(char* p, double x);       // "%f"
char* put_scientific6(char* p, double x);  // "%e"

// Write `n` lines to `fd` through one large buffer; write errors stay in
// the stream's error flag, as with fprintf.
// "%f\t%f\n" of the pairs (re, im) stored side by side, as FFTW stores them.
void write_fixed_pairs(FILE* fd, const double (*values)[2], size_t n);
// "\t%e\t%e\n" of re[j] and im[j].
void write_scientific_pairs(FILE* fd, const double* re, const double* im, size_t n);
