// SPDX-License-Identifier: GPL-2.0-or-later
// The integer correlation kernels behind xcorr (xcorr_int.cc says when they
// run and why their sums are exact).
#pragma once

#include <cstddef>
#include <cstdint>

// xcorr's cells from the integer kernels when the guard allows it; false,
// with nothing written, where the double kernel must run.
bool xcorr_on_integers(const double* ar, const double* ai, const double* br, const double* bi,
                       ptrdiff_t n, double* out_re, double* out_im);

// One pass of b for the x86 kernels: each sample as an int32 holding two
// int16 values, the low half first, so that a multiply-add of pairs with a
// packed sample (a.re, a.im) gives one part of the term a * conj(b).
struct int_b_tables {
  const int32_t* re;  // (b.re, b.im): a.re * b.re + a.im * b.im
  const int32_t* im;  // (-b.im, b.re): a.im * b.re - a.re * b.im
};

// A kernel adds, for each lane j of the block of lags m0 .. m0 + lanes - 1
// and each k in [from, to), the term a[k + m0 + j] * conj(b[k]) to lane
// j's sums. `a` is packed like the tables, with zeros around the samples
// wherever a lane reads outside them; `steps` is how many terms an int32
// may take before it is added to the int64 sums.
typedef void int_block_fn(const int32_t* a, ptrdiff_t m0, int_b_tables b, ptrdiff_t from,
                          ptrdiff_t to, ptrdiff_t steps, int64_t* sum_re, int64_t* sum_im);

constexpr ptrdiff_t kMaxLanes = 192;

// Both parts of a split b in one pass, each sample of a loaded once for
// both: the sums of h into sums[0] (re) and sums[1] (im), of l into sums[2]
// and sums[3], each kMaxLanes long.
typedef void int_split_block_fn(const int32_t* a, ptrdiff_t m0, int_b_tables high,
                                int_b_tables low, ptrdiff_t from, ptrdiff_t to, ptrdiff_t steps,
                                int64_t (*sums)[kMaxLanes]);

struct int_kernel {
  const char* name;
  const char* split_name;  // the name with " split"
  ptrdiff_t lanes;  // lags per block
  int_block_fn* block;
  int_split_block_fn* split_block;  // or null: two passes of `block`
  ptrdiff_t split_lanes;            // lags per block of split_block
};

// Each is defined in its own file, built for its instruction set; the
// dispatcher calls one only where the processor has that set.
#if defined(__x86_64__)
extern const int_kernel kAvx2Kernel;
extern const int_kernel kAvxVnniKernel;
extern const int_kernel kAvx512VnniKernel;
#endif
#if defined(__arm__)
extern const int_kernel kNeonKernel;
#endif

// What the guard allows for inputs of length n, A = max |component of a|,
// S = max over b of |b.re| + |b.im|, and whether some b.im is -32768.
struct int_plan {
  bool on_integers;  // false: the double kernel
  bool split;        // b in two parts, b = 256·h + l
  int64_t steps;     // terms an int32 lane takes between widenings
};
int_plan plan_integers(int64_t n, int64_t max_abs_a, int64_t max_sum_b, bool b_imag_min);
