// The transform-based cross-correlation of freqmatch: both sequences
// zero-extended to 2M - 1 points, the first spectrum times the conjugate of
// the second, transformed back without normalisation.
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "math_algorithm.h"

// The transform's input and output and the two spectra, each of the
// transform length.
struct fft_arrays {
  fftw_complex* in = nullptr;
  fftw_complex* out = nullptr;
  fftw_complex* tmp1 = nullptr;
  fftw_complex* tmp2 = nullptr;
};

// Allocates the four arrays with fftw_malloc, in this order, for `n` values
// each. False when one cannot be had (also for a length that no plan takes,
// beyond int, or whose byte size does not fit size_t); the others are then
// released again.
bool create_fft_arrays(fft_arrays* arrays, size_t n);
void free_fft_arrays(fft_arrays* arrays);

// Correlates the first `m` elements of `a` and `b` into `arrays->out`
// (2m - 1 bins, lag 0 first, the negative lags in the upper bins).
void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays);
