// SPDX-License-Identifier: GPL-2.0-or-later
#include "fft_correlation.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "four_step.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

fftw_complex* create_fftw_complex(size_t count) {
  if (count == 0 || count > static_cast<size_t>(INT_MAX) || count > SIZE_MAX / sizeof(fftw_complex))
    return nullptr;
  const size_t bytes = count * sizeof(fftw_complex);
  // Large arrays on huge pages where the system has them: the column
  // passes touch a row every few kB, one TLB entry per 4 kB page would
  // not cover a block.
  const bool huge = bytes >= 2 * kHugePage;
  void* array = nullptr;
  if (posix_memalign(&array, huge ? kHugePage : 64, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  if (huge) madvise(array, bytes - bytes % kHugePage, MADV_HUGEPAGE);
#endif
  // One write a page brings the pages in now rather than in the first
  // transform; the values are written before they are read.
  auto* p = static_cast<volatile unsigned char*>(array);
  for (size_t at = 0; at < bytes; at += 4096) p[at] = 0;
  return static_cast<fftw_complex*>(array);
}

// The powers of 2, 3, 5 and 7 in `n`, and what is left.
struct factors {
  int twos = 0;
  size_t rest = 0;
};

factors split_smooth(size_t n) {
  factors f;
  while (n % 2 == 0) n /= 2, ++f.twos;
  for (size_t p : {3, 5, 7})
    while (n % p == 0) n /= p;
  f.rest = n;
  return f;
}

// The sequence's samples as exact doubles.
void fill_input(fftw_complex* in, const cplxarr_int16* seq, size_t m) {
  for (size_t i = 0; i < m; ++i) {
    in[i][0] = static_cast<double>(seq->real[i]);
    in[i][1] = static_cast<double>(seq->imag[i]);
  }
}

// Below this many bins one transform of the whole length runs in the
// caches and is as fast as four steps or faster (M = 4096: 0.19 ms
// against 0.23; M = 16384: 0.8 against 0.6).
constexpr size_t kFourStepFrom = 16384;

// Up to this length both matrices (8 MB) stay in the caches from one pass
// to the next (M = 65536: 1.67 ms against 1.78 when stored past them).
constexpr size_t kCachedLength = size_t{1} << 18;

// The twiddle tables' split of p: lo holds W_L^p for p < 2^shift, hi
// W_L^(p 2^shift) for p 2^shift < L.
unsigned twiddle_shift(size_t length) {
  unsigned bits = 0;
  while ((size_t{1} << bits) < length) ++bits;
  return (bits + 1) / 2;
}

size_t hi_count(size_t length) {
  const unsigned shift = twiddle_shift(length);
  return (length + (size_t{1} << shift) - 1) >> shift;
}

// The distance of the blocks' columns: one cache line more than their
// length (see four_step.h).
size_t padded(size_t count) { return count + 4; }

// The rows of the block twiddle tables (see four_step.h).
size_t fine_rows(size_t cols) { return std::min(cols, size_t{1} << four_step::kFineBits); }
size_t coarse_rows(size_t cols) { return ((cols - 1) >> four_step::kFineBits) + 1; }

// The small array of a four-step transform, in complex values from its
// start, each part from a cache line's start: three column blocks for the
// column passes, in the same room a row the row transforms read from and
// the two they write, then the step's two twiddle tables and the block's
// two.
struct small_parts {
  size_t block_a, block_b, row_in, row_a, row_b, roots, hi, lo, fine, coarse, count;
};

small_parts small_parts_of(size_t rows, size_t cols) {
  constexpr size_t B = four_step::kBlock;
  const size_t length = rows * cols;
  auto lines = [](size_t count) { return (count + 3) / 4 * 4; };
  small_parts p{};
  p.block_a = lines(B * padded(cols));  // the gathered columns at 0
  p.block_b = 2 * p.block_a;
  p.row_in = 0;
  p.row_a = lines(rows);
  p.row_b = 2 * p.row_a;
  p.hi = std::max(3 * p.block_a, 3 * p.row_a);
  p.lo = p.hi + lines(hi_count(length));
  p.fine = p.lo + lines(size_t{1} << twiddle_shift(length));
  p.coarse = p.fine + lines(B * fine_rows(cols));
  p.count = p.coarse + lines(B * coarse_rows(cols));
  // The roots of our own column transforms at the end of the third block,
  // which they leave free; the rows' room reaches them only when the rows
  // are far longer than the columns.
  p.roots = p.hi - lines(cols);
  return p;
}

// exp(-2 pi i p / L) for p = 0, step, 2 step, ...: worked out in long
// double and rounded once.
void fill_twiddles(double* table, size_t count, size_t step, size_t length) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t k = 0; k < count; ++k) {
    const long double turn = static_cast<long double>(k * step) / static_cast<long double>(length);
#ifdef __GLIBC__
    long double s = 0, c = 0;
    sincosl(2 * pi * turn, &s, &c);  // both for the price of about one
#else
    const long double s = std::sin(2 * pi * turn), c = std::cos(2 * pi * turn);
#endif
    table[2 * k] = static_cast<double>(c);
    table[2 * k + 1] = static_cast<double>(-s);
  }
}

// exp(-2 pi i j / n) for j < n, for transforms that use each root for
// many values: each part one of the two doubles either side of the exact
// value, the pair whose magnitude is nearest 1. Rounded to nearest one by
// one, a root's magnitude is off by up to an ulp, and those few roots'
// errors do not average out: a radix-4 transform gained about one ulp at
// the correlation's peak (sqrt(2)/2 rounds up, so both parts of
// W_8 made it larger), where FFTW's columns gained less.
void fill_unit_roots(double* table, size_t n) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t j = 0; j < n; ++j) {
    const long double turn = 2 * pi * static_cast<long double>(j) / static_cast<long double>(n);
    const long double exact[2] = {std::cos(turn), -std::sin(turn)};
    double options[2][2];
    for (int k = 0; k < 2; ++k) {
      const double near = static_cast<double>(exact[k]);
      options[k][0] = near;
      options[k][1] = static_cast<long double>(near) == exact[k]
                          ? near
                          : std::nextafter(near, static_cast<long double>(near) < exact[k] ? 2.0 : -2.0);
    }
    long double best = 1;
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        const long double c = options[0][a], s = options[1][b];
        const long double off = std::fabs(c * c + s * s - 1);
        if (off < best) {
          best = off;
          table[2 * j] = options[0][a];
          table[2 * j + 1] = options[1][b];
        }
      }
  }
}

// The twiddle W_L^p for p < L is hi[p >> shift] * lo[p & mask]: two small
// tables of exactly rounded values (interleaved re, im).
struct step_twiddles {
  const double* hi;
  const double* lo;
  unsigned shift;
  size_t mask;
};

// W_L^p, the product in the order of the glue's complex products.
void twiddle_of(const step_twiddles* w, size_t p, double* to) {
  const double* h = w->hi + 2 * (p >> w->shift);
  const double* l = w->lo + 2 * (p & w->mask);
  to[0] = l[0] * h[0] - l[1] * h[1];
  to[1] = l[1] * h[0] + l[0] * h[1];
}

// The block twiddle tables of the columns from r on.
void fill_block_twiddles(const step_twiddles* w, size_t r, size_t cols, double* fine, double* coarse) {
  constexpr size_t B = four_step::kBlock;
  for (size_t k = 0; k < fine_rows(cols); ++k)
    for (size_t i = 0; i < B; ++i) twiddle_of(w, (r + i) * k, fine + 2 * (k * B + i));
  for (size_t k = 0; k < coarse_rows(cols); ++k)
    for (size_t i = 0; i < B; ++i) twiddle_of(w, ((r + i) * k) << four_step::kFineBits, coarse + 2 * (k * B + i));
}

#if defined(__x86_64__)
// The AVX2 glue's own column transforms use fused multiply-adds, which
// every processor with AVX2 but a few early ones has.
bool has_avx2_glue() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#endif

const four_step::glue* best_glue() {
#if defined(__x86_64__)
  if (has_avx2_glue()) return &four_step::avx2_glue;
#endif
  return &four_step::portable_glue;
}

const four_step::glue* chosen_glue = nullptr;
fft_pass_times pass_times;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void four_step_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays) {
  constexpr size_t B = four_step::kBlock;
  if (chosen_glue == nullptr) chosen_glue = best_glue();
  const four_step::glue& g = *chosen_glue;
  const size_t rows = arrays->rows, cols = arrays->cols, length = arrays->length;
  const four_step::layout lay = {rows, cols, padded(cols), length > kCachedLength};
  const size_t n = 2 * m - 1;
  auto* ta = reinterpret_cast<double*>(arrays->out);
  auto* tb = reinterpret_cast<double*>(arrays->tmp1);
  auto* small = reinterpret_cast<double*>(arrays->tmp2);
  const small_parts part = small_parts_of(rows, cols);
  double* gathered = small;
  double* block_a = small + 2 * part.block_a;
  double* block_b = small + 2 * part.block_b;
  const unsigned shift = twiddle_shift(length);
  double* hi = small + 2 * part.hi;
  double* lo = small + 2 * part.lo;
  fill_twiddles(hi, hi_count(length), size_t{1} << shift, length);
  fill_twiddles(lo, size_t{1} << shift, 1, length);
  const step_twiddles w = {hi, lo, shift, (size_t{1} << shift) - 1};
  const four_step::block_twiddles bw = {small + 2 * part.fine, small + 2 * part.coarse};
  auto block_twiddles = [&](size_t r) {
    fill_block_twiddles(&w, r, cols, small + 2 * part.fine, small + 2 * part.coarse);
    return &bw;
  };

  // Our own column transforms where the glue has them, for the lengths
  // they take: W_C^j for the C-point transforms.
  const bool own_columns = g.forward_columns != nullptr && cols >= 4 && (cols & (cols - 1)) == 0;
  double* roots = small + 2 * part.roots;
  if (own_columns) fill_unit_roots(roots, cols);
  const bool rows_reach_roots = 3 * part.row_a > part.roots;

  const int c = static_cast<int>(cols), r = static_cast<int>(rows);
  // All transforms one at a time, out of place on contiguous data: FFTW's
  // plans for strided or in-place data copy through buffers of their own
  // and run at half the speed, its batched ones at 3/4.
  double* row_in = small + 2 * part.row_in;
  double* row_a = small + 2 * part.row_a;
  double* row_b = small + 2 * part.row_b;
  auto as_complex = [](double* p) { return reinterpret_cast<fftw_complex*>(p); };
  fftw_plan col_f = nullptr, col_b = nullptr;
  if (!own_columns) {
    col_f = fftw_plan_dft_1d(c, as_complex(gathered), as_complex(block_a), FFTW_FORWARD, FFTW_ESTIMATE);
    col_b = fftw_plan_dft_1d(c, as_complex(gathered), as_complex(block_a), FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  fftw_plan rows_f = fftw_plan_dft_1d(r, as_complex(row_in), as_complex(row_a), FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_plan rows_b = fftw_plan_dft_1d(r, as_complex(row_b), arrays->tmp1, FFTW_BACKWARD, FFTW_ESTIMATE);
  auto run = [&](fftw_plan p, double* from, double* to) { fftw_execute_dft(p, as_complex(from), as_complex(to)); };
  auto run_block = [&](fftw_plan p, double* from, double* to) {
    for (size_t i = 0; i < B; ++i) run(p, from + 2 * i * lay.column_stride, to + 2 * i * lay.column_stride);
  };

  // Columns: both sequences' blocks share the twiddles. The rows past the
  // samples (about half) stay zero in the gathered block from here on.
  const double start = now_ms();
  const size_t filled = std::min(cols, (m + rows - 1) / rows);
  for (size_t i = 0; i < B; ++i)
    std::memset(gathered + 2 * (i * lay.column_stride + filled), 0, (cols - filled) * sizeof(fftw_complex));
  for (size_t at = 0; own_columns && at < rows; at += B) {
    const four_step::block_twiddles* tw = block_twiddles(at);
    g.forward_columns(a->real, a->imag, m, &lay, at, roots, tw, gathered, block_a, ta);
    g.forward_columns(b->real, b->imag, m, &lay, at, roots, tw, gathered, block_a, tb);
  }
  for (size_t at = 0; !own_columns && at < rows; at += B) {
    g.gather(a->real, a->imag, m, &lay, at, gathered);
    run_block(col_f, gathered, block_a);
    g.gather(b->real, b->imag, m, &lay, at, gathered);
    run_block(col_f, gathered, block_b);
    g.twiddle_store(block_a, block_b, block_twiddles(at), &lay, at, ta, tb);
  }
  const double columns_done = now_ms();
  // Rows: both spectra's row, their product at the scale of n bins, and
  // its backward row transform, while the rows are in cache. The first
  // rows are copied in one sequential sweep, which the processor's
  // prefetch follows, rather than read by the transform's first pass,
  // which jumps through the whole row; the others are prefetched during
  // the product before them and read where they are.
  const double scale = static_cast<double>(n) / static_cast<double>(length);
  for (size_t k = 0; k < cols; ++k) {
    double* ra = ta + 2 * k * rows;
    double* rb = tb + 2 * k * rows;
    if (k == 0) {
      std::memcpy(row_in, ra, rows * sizeof(fftw_complex));
      run(rows_f, row_in, row_a);
      std::memcpy(row_in, rb, rows * sizeof(fftw_complex));
      run(rows_f, row_in, row_b);
    } else {
      run(rows_f, ra, row_a);
      run(rows_f, rb, row_b);
    }
    // The next rows on their way into the second-level cache while the
    // product runs, so that memory works during the arithmetic. Measured
    // run for run at M = 10^6: against copying every row with no
    // prefetch, the backward columns take 1.5 to 2 ms less (why the
    // columns, not the rows, is not clear), and reading the rows in place
    // saves about 0.5 ms of the row pass.
    if (k + 1 < cols) {
      constexpr size_t kChunk = 32;  // values, 8 cache lines of each matrix
      for (size_t at = 0; at < rows; at += kChunk) {
        for (size_t line = 0; line < 2 * kChunk; line += 8) {
          __builtin_prefetch(ra + 2 * rows + 2 * at + line, 0, 2);
          __builtin_prefetch(rb + 2 * rows + 2 * at + line, 0, 2);
        }
        g.product(row_a + 2 * at, row_b + 2 * at, std::min(kChunk, rows - at), scale);
      }
    } else {
      g.product(row_a, row_b, rows, scale);
    }
    run(rows_b, row_b, rb);
  }
  const double rows_done = now_ms();
  // Backward columns, written to their bins; the first sequence's matrix
  // is free by now.
  if (own_columns && rows_reach_roots) fill_unit_roots(roots, cols);
  for (size_t at = 0; own_columns && at < rows; at += B)
    g.backward_columns(tb, roots, block_twiddles(at), &lay, at, m, n, gathered, block_a, ta);
  for (size_t at = 0; !own_columns && at < rows; at += B) {
    g.twiddle_gather(tb, block_twiddles(at), &lay, at, gathered);
    run_block(col_b, gathered, block_a);
    g.scatter(block_a, &lay, at, m, n, ta);
  }
  pass_times = {columns_done - start, rows_done - columns_done, now_ms() - rows_done};
  for (fftw_plan p : {col_f, col_b, rows_f, rows_b})
    if (p != nullptr) fftw_destroy_plan(p);
}

}  // namespace

// Lengths with only small prime factors transform fast. Up to a few
// thousand points any of them will do. Beyond that, FFTW_ESTIMATE plans
// lengths with few factors of two slowly (up to 90 ms at two million
// points), so a length has at least 2^3 in it. From 2^16 on, among the
// lengths up to n + n/32, the one with the most factors of two runs
// fastest as a rule (at two million points 2048000 = 2^14 * 5^3 takes
// about 0.8 of the time of 2000000 = 2^7 * 5^6), except a power of two
// itself, which FFTW_ESTIMATE runs slowly there (2^21: about 1.4 times).
size_t fast_transform_length(size_t n) {
  if (n == 0 || n > static_cast<size_t>(INT_MAX)) return 0;
  size_t best = 0;
  int best_twos = -1;
  const size_t last = std::min<size_t>(INT_MAX, n + n / 32);
  for (size_t length = n; length <= static_cast<size_t>(INT_MAX); ++length) {
    if (best != 0 && length > last) break;
    if (length >= 65536 && length % 128 != 0) continue;  // fewer than 2^7
    const factors f = split_smooth(length);
    if (f.rest != 1) continue;
    if (length < 4096) return length;
    if (length < 65536) {
      if (f.twos >= 3) return length;
      continue;
    }
    if (f.twos >= 7 && (length >> f.twos) != 1 && f.twos > best_twos) {
      best = length;
      best_twos = f.twos;
    }
  }
  return best;
}

// Four steps: a column length `cols` that is a power of two up to 1024
// (three blocks of columns stay in a 1 MB L2 cache), rows a power of two
// or five times one (FFTW_ESTIMATE's plans for other factors run up to
// twice as long a point), a multiple of the block width and at least half
// the columns (no longer columns, whose blocks would take more memory than
// the rows they save: at M = 65536 128 x 1024 runs 0.93 of the time of
// 256 x 512, in twice the small array); the least length, and among equal
// ones the longest columns. At two million bins 2048 x 1024: as fast as
// 1024 x 2048 in blocks of 8 columns, and with 16 columns a block, whose
// rows are four cache lines, 0.93 of the time.
transform_shape choose_transform_shape(size_t n) {
  transform_shape best;
  if (n >= kFourStepFrom && n <= static_cast<size_t>(INT_MAX)) {
    for (size_t cols = 64; cols <= 1024; cols *= 2) {
      const size_t need = std::max<size_t>((n + cols - 1) / cols, std::max(cols / 2, four_step::kBlock));
      size_t rows = four_step::kBlock;
      while (rows < need) rows *= 2;
      if (rows / 8 * 5 >= need && rows / 8 * 5 % four_step::kBlock == 0) rows = rows / 8 * 5;
      if (best.length == 0 || rows * cols <= best.length) best = {rows * cols, rows, cols};
    }
    return best;
  }
  best.length = fast_transform_length(n);
  return best;
}

bool create_fft_arrays(fft_arrays* arrays, size_t n) {
  const transform_shape shape = choose_transform_shape(n);
  return create_fft_arrays_shaped(arrays, n, shape.rows, shape.cols);
}

bool create_fft_arrays_shaped(fft_arrays* arrays, size_t n, size_t rows, size_t cols) {
  *arrays = fft_arrays{};
  size_t length = 0;
  if (rows == 0) {
    length = fast_transform_length(n);
  } else {
    if (rows % four_step::kBlock != 0 || cols == 0 || rows > static_cast<size_t>(INT_MAX) ||
        cols > static_cast<size_t>(INT_MAX) || rows > SIZE_MAX / cols)
      return false;
    length = rows * cols;
    if (length < n) return false;
  }
  // FFTW sets its planner up once a process, on the first plan (about
  // 0.7 ms, the most of a small correlation); like the arrays' pages that
  // belongs to the set-up, while planning the transform itself is part of
  // the correlation.
  fftw_complex one[2];
  fftw_destroy_plan(fftw_plan_dft_1d(1, one, one + 1, FFTW_FORWARD, FFTW_ESTIMATE));
  arrays->length = length;
  arrays->rows = rows;
  arrays->cols = rows == 0 ? 0 : cols;
  arrays->out = create_fftw_complex(length);
  arrays->tmp1 = create_fftw_complex(length);
  arrays->tmp2 = create_fftw_complex(rows == 0 ? length : small_parts_of(rows, cols).count);
  if (arrays->out != nullptr && arrays->tmp1 != nullptr && arrays->tmp2 != nullptr) return true;
  free_fft_arrays(arrays);
  return false;
}

void free_fft_arrays(fft_arrays* arrays) {
  for (fftw_complex** array : {&arrays->out, &arrays->tmp1, &arrays->tmp2}) {
    std::free(*array);
    *array = nullptr;
  }
  *arrays = fft_arrays{};
}

fft_pass_times last_fft_pass_times() { return pass_times; }

bool select_fft_glue(fft_glue glue) {
  switch (glue) {
    case fft_glue::automatic:
      chosen_glue = best_glue();
      return true;
    case fft_glue::portable:
      chosen_glue = &four_step::portable_glue;
      return true;
    case fft_glue::avx2:
    case fft_glue::avx2_fftw_columns:
#if defined(__x86_64__)
      if (!has_avx2_glue()) return false;
      chosen_glue = glue == fft_glue::avx2 ? &four_step::avx2_glue : &four_step::avx2_fftw_columns_glue;
      return true;
#else
      return false;
#endif
  }
  return false;
}

// One forward plan does all three transforms: the spectra go straight into
// tmp1 and tmp2, and the backward transform is the forward one of the
// conjugate, conjugated (FFTW_ESTIMATE planning leaves the arrays alone, so
// the plan is made before the input is filled). The transforms run at the
// fast length L; with both sequences zero-extended to L >= 2m - 1 points
// the circular correlation still equals the linear one, and its lags are
// then moved to the places and the scale of 2m - 1 bins.
void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays) {
  if (arrays->rows != 0) {
    four_step_xcorr(a, b, m, arrays);
    return;
  }
  fftw_complex* out = arrays->out;
  fftw_complex* tmp1 = arrays->tmp1;
  fftw_complex* tmp2 = arrays->tmp2;
  const size_t n = 2 * m - 1;
  const size_t length = arrays->length;
  fftw_plan p = fftw_plan_dft_1d(static_cast<int>(length), out, tmp1, FFTW_FORWARD, FFTW_ESTIMATE);
  // Zeros after the samples; a transform out of place keeps its input, so
  // they stay for the second sequence.
  fill_input(out, a, m);
  std::memset(out + m, 0, (length - m) * sizeof(fftw_complex));
  fftw_execute_dft(p, out, tmp1);
  fill_input(out, b, m);
  fftw_execute_dft(p, out, tmp2);
  // tmp2 <- the conjugate of tmp1 * conj(tmp2), at the scale of n bins.
  const double scale = static_cast<double>(n) / static_cast<double>(length);
  for (size_t i = 0; i < length; ++i) {
    const double re = tmp1[i][0] * tmp2[i][0] + tmp1[i][1] * tmp2[i][1];
    const double im = tmp1[i][1] * tmp2[i][0] - tmp1[i][0] * tmp2[i][1];
    tmp2[i][0] = re * scale;
    tmp2[i][1] = -(im * scale);
  }
  fftw_execute_dft(p, tmp2, out);
  fftw_destroy_plan(p);
  // Conjugated back; the negative lags move down from the top of the L
  // bins to the top of the n bins.
  for (size_t i = 0; i < m; ++i) out[i][1] = -out[i][1];
  for (size_t i = m; i < n; ++i) {
    out[i][0] = out[i + length - n][0];
    out[i][1] = -out[i + length - n][1];
  }
}
