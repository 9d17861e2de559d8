// The transform-based cross-correlation of freqmatch: both sequences
// zero-extended to 2M - 1 points, the first spectrum times the conjugate of
// the second, transformed back without normalisation.
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "math_algorithm.h"

// Storage for `count` complex values from fftw_malloc, or null when it
// cannot be had, also for a count that no plan can take (beyond int) or
// whose byte size does not fit size_t.
fftw_complex* create_fftw_complex(size_t count);

// Correlates the first `m` elements of `a` and `b` into `out` (2m - 1 bins,
// lag 0 first, the negative lags in the upper bins), using `in`, `tmp1` and
// `tmp2` of the same length as work space.
void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fftw_complex* in,
               fftw_complex* out, fftw_complex* tmp1, fftw_complex* tmp2);
