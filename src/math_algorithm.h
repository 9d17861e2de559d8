// SPDX-License-Identifier: GPL-2.0-or-later
// Split complex arrays and the direct cross-correlation.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct {
  int16_t* real;
  int16_t* imag;
  size_t size;
} cplxarr_int16;

typedef struct {
  int32_t* real;
  int32_t* imag;
  size_t size;
} cplxarr_int;

typedef struct {
  double* real;
  double* imag;
  size_t size;
} cplxarr_double;

// Each leaves `arr` filled with `size` elements, or empty (null, 0).
void create_cplx_arr16(cplxarr_int16* arr, size_t size);
void create_cplx_arr(cplxarr_int* arr, size_t size);
void create_cplx_arr_double(cplxarr_double* arr, size_t size);

// corr[m + N - 1] = sum over k of a[k + m] * conj(b[k]), for lags -(N-1)..N-1.
void xcorr(cplxarr_double* a, cplxarr_double* b, cplxarr_double* corr);
