// SPDX-License-Identifier: GPL-2.0-or-later
// The transform-based cross-correlation of freqmatch: both sequences
// zero-extended to a transform length of at least 2M - 1 points, the first
// spectrum times the conjugate of the second, transformed back without
// normalisation, and given as 2M - 1 bins at the scale of that length.
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "math_algorithm.h"

// The transforms' arrays for a `length` the transforms are fast at, not
// less than the 2M - 1 bins they give.
// One transform of the whole length (rows 0, for short lengths): three
// arrays of `length` values; `out` holds each sequence in turn as the
// input and at last the result, `tmp1` and `tmp2` the two spectra.
// Four steps (length = rows x cols, rows a multiple of 16): `out` and
// `tmp1` of `length` values hold the two sequences' partial transforms,
// `out` at last the result; `tmp2` is small, the column blocks and the
// twiddle tables.
struct fft_arrays {
  fftw_complex* out = nullptr;
  fftw_complex* tmp1 = nullptr;
  fftw_complex* tmp2 = nullptr;
  size_t length = 0;
  size_t rows = 0;
  size_t cols = 0;
};

// The transform length for `n` bins: a length of at least `n`, and at most
// about 3 % more, whose only prime factors are 2, 3, 5 and 7, chosen among
// those for what FFTW plans and runs quickly (see the .cc). 0 when there is
// none up to INT_MAX.
size_t fast_transform_length(size_t n);

// The shape chosen for `n` bins: rows and cols of a four-step transform,
// or rows 0 with `length` from fast_transform_length.
struct transform_shape {
  size_t length = 0;
  size_t rows = 0;
  size_t cols = 0;
};
transform_shape choose_transform_shape(size_t n);

// Allocates the three arrays with fftw_malloc, in this order, for the fast
// length of `n` bins, and touches their pages, so that the correlation does
// not pay for fresh pages. False when one cannot be had (also for a length
// that no plan takes, beyond int, or whose byte size does not fit size_t);
// the others are then released again.
bool create_fft_arrays(fft_arrays* arrays, size_t n);
// The same for a shape of the caller's (tests, benchmarks): rows 0 for one
// transform, else rows x cols >= n with rows a multiple of 16. False for a
// shape that does not fit these.
bool create_fft_arrays_shaped(fft_arrays* arrays, size_t n, size_t rows, size_t cols);
void free_fft_arrays(fft_arrays* arrays);

// Correlates the first `m` elements of `a` and `b` into `arrays->out`:
// 2m - 1 bins, lag 0 first, the negative lags in the upper bins, each
// 2m - 1 times the correlation sum. The arrays come from create_fft_arrays
// for 2m - 1 bins.
// The code the four steps' loops run on: the fastest the CPU has, unless
// a test or benchmark names one. False (and nothing changed) for one this
// build or CPU does not have.
enum class fft_glue { automatic, portable, avx2, avx2_fftw_columns };
bool select_fft_glue(fft_glue glue);

// How long the last four-step correlation spent in each pass, in ms: the
// column transforms of both sequences (with the gathering and the
// twiddles), the rows (both spectra, the product, the backward rows), and
// the backward columns writing the bins. For the benchmarks.
struct fft_pass_times {
  double columns = 0;
  double rows = 0;
  double back = 0;
};
fft_pass_times last_fft_pass_times();

void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays);
