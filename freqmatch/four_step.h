// SPDX-License-Identifier: GPL-2.0-or-later
// The four-step transform of freqmatch's correlation, inside the library.
// A length L = R * C is seen as a matrix of C rows by R columns: sample
// j = r + R * c sits in row c, column r. The forward transform is a
// C-point transform down each column, a twiddle W_L^(r k) on each value,
// and an R-point transform along each row of the result; the product of
// the two spectra and the backward row transforms are done while a row is
// in cache, and the backward column transforms with their twiddles write
// the bins. Columns go through a small contiguous block, kBlock at a time,
// so that every pass walks memory in whole cache lines.
// The blocks are the small array's first three: the gathered columns, and
// each sequence's transformed ones. The blocks' columns do not lie a
// power of two apart: at such a stride the eight columns of a block would
// share a few cache sets and evict each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace four_step {

// Columns a block holds: 16 complex values of a row are four cache lines,
// and three blocks of columns up to 1024 values long stay in a 1 MB cache.
constexpr size_t kBlock = 16;

// The twiddles of the block of columns r .. r + kBlock - 1: W_L^((r + i) k)
// is coarse[k >> kFineBits][i] * fine[k & (2^kFineBits - 1)][i], each of
// them W_L^p from the step's two tables (see fft_correlation.cc), kBlock
// values a row, interleaved re, im. A loop over k then loads both factors
// of a pair of columns in one piece each, and the tables take few twiddles
// from the step's tables (1280 a block of 1024 rows, against 16384).
constexpr unsigned kFineBits = 6;
struct block_twiddles {
  const double* fine;
  const double* coarse;
};

// Where the values lie: the matrices' rows (R values each, one after the
// other) and the blocks' columns (C values each, `column_stride` apart);
// `stream` when the matrices are too large for the caches, so that their
// stores bypass them.
struct layout {
  size_t rows;
  size_t cols;
  size_t column_stride;
  bool stream;
};

// What the loops around FFTW's transforms run on; one set of these a
// target (portable C++, AVX2), the same arithmetic in the same order, so
// each gives the same bits. The column transforms of our own (AVX2 with
// FMA only) give other bits, as accurate as FFTW's (see
// fft_correlation.cc).
struct glue {
  // Columns r .. r + kBlock - 1 of the sequence's first `m` samples (zero
  // beyond) into `block`, one after the other: block[i * column_stride + c]
  // is column r + i of row c (FFTW runs contiguous transforms fastest).
  // Rows c with c * rows >= m hold no sample of any column and are left as
  // they are: the caller zeroes them once.
  void (*gather)(const int16_t* re, const int16_t* im, size_t m, const layout* lay, size_t r,
                 double* block);
  // Both sequences' transformed blocks times W_L^((r + i) k), stored at
  // row k, column r + i of `ta` and `tb`.
  void (*twiddle_store)(const double* block_a, const double* block_b, const block_twiddles* w,
                        const layout* lay, size_t r, double* ta, double* tb);
  // b <- a * conj(b) * scale, over `count` values.
  void (*product)(const double* a, double* b, size_t count, double scale);
  // Columns r .. r + kBlock - 1 of `u` times W_L^-((r + i) k) into `block`.
  void (*twiddle_gather)(const double* u, const block_twiddles* w, const layout* lay, size_t r,
                         double* block);
  // The transformed block, sample r + i + R c of the circular correlation,
  // to its bin: samples below m keep their place, the top n - m of the L
  // (the negative lags) follow them, the rest are dropped.
  void (*scatter)(const double* block, const layout* lay, size_t r, size_t m, size_t n, double* out);
  // Column transforms of our own, or null where FFTW's run: the kBlock
  // columns of a block side by side, each row of the block a vector of
  // kBlock values (re of all, then im of all), so that gathering, the
  // first radix pass, the twiddles and the stores go together and no
  // transpose is needed. `roots` holds W_C^j for j < C (C = cols, a power
  // of two of at least 4), `x` and `y` room for C rows each.
  // The forward one: columns r .. r + kBlock - 1 of the samples (as
  // `gather`), transformed, times W_L^((r + i) k), to row k of `t`.
  void (*forward_columns)(const int16_t* re, const int16_t* im, size_t m, const layout* lay, size_t r,
                          const double* roots, const block_twiddles* w, double* x, double* y, double* t);
  // The backward one: columns r .. r + kBlock - 1 of `u` times
  // W_L^-((r + i) k), transformed back, to their bins (as `scatter`).
  void (*backward_columns)(const double* u, const double* roots, const block_twiddles* w, const layout* lay,
                           size_t r, size_t m, size_t n, double* x, double* y, double* out);
};

extern const glue portable_glue;
#if defined(__x86_64__)
extern const glue avx2_glue;
// The AVX2 loops around FFTW's column transforms, to measure ours against.
extern const glue avx2_fftw_columns_glue;
#endif

}  // namespace four_step
