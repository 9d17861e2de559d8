// SPDX-License-Identifier: GPL-2.0-or-later
// The transform-based correlation against the direct one, and its lengths.
#include "fft_correlation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

TEST(FastTransformLength, SmallPrimeFactorsAtLeastTheBinsAndClose) {
  // The lengths chosen for the sizes of the benchmarks, and nearby.
  for (size_t n : {1, 2, 3, 11, 4095, 8191, 131071, 1999999, 2000003, 2097151, 2097152}) {
    const size_t length = fast_transform_length(n);
    EXPECT_GE(length, n);
    size_t rest = length;
    for (size_t p : {2, 3, 5, 7})
      while (rest % p == 0) rest /= p;
    EXPECT_EQ(rest, 1u) << n << " -> " << length;
    EXPECT_LE(length, n + n / 32 + 8) << n;
  }
  EXPECT_EQ(fast_transform_length(1999999), 2048000u);  // 2^14 * 5^3
  EXPECT_EQ(fast_transform_length(7), 7u);
  EXPECT_EQ(fast_transform_length(13), 14u);
  EXPECT_EQ(fast_transform_length(0), 0u);
}

TEST(TransformShape, FourStepsFromTheCacheLimitUp) {
  struct {
    size_t n, rows, cols;
  } cases[] = {
      {16383, 0, 0},          // one transform
      {16384, 128, 128},      // the least four-step length
      {65535, 256, 256},
      {131071, 256, 512},     // M = 65536
      {131073, 320, 512},     // rows of five times a power of two
      {1999999, 2048, 1024},  // M = 10^6
      {2097151, 2048, 1024},  // M = 2^20
      {8388607, 8192, 1024},  // columns no longer than 1024
  };
  for (const auto& c : cases) {
    const transform_shape shape = choose_transform_shape(c.n);
    EXPECT_EQ(shape.rows, c.rows) << c.n;
    EXPECT_EQ(shape.cols, c.cols) << c.n;
    EXPECT_GE(shape.length, c.n);
    if (c.rows != 0) {
      EXPECT_EQ(shape.length, c.rows * c.cols);
    }
  }
  fft_arrays arrays;
  EXPECT_FALSE(create_fft_arrays_shaped(&arrays, 100, 24, 16));  // rows not a multiple of 16
  EXPECT_FALSE(create_fft_arrays_shaped(&arrays, 200, 16, 8));   // shorter than the bins
}

struct sequences {
  std::vector<int16_t> ar, ai, br, bi;
  cplxarr_int16 a() { return {ar.data(), ai.data(), ar.size()}; }
  cplxarr_int16 b() { return {br.data(), bi.data(), br.size()}; }
};

// What the program looks for: b the first sequence delayed by `delay`
// samples, half of it, plus as much independent noise; full 16-bit range.
sequences delayed_pair(size_t m, size_t delay, std::mt19937* gen) {
  std::uniform_int_distribution<int> value(-32768, 32767);
  sequences s;
  for (auto* v : {&s.ar, &s.ai, &s.br, &s.bi}) {
    v->resize(m);
    for (auto& x : *v) x = static_cast<int16_t>(value(*gen));
  }
  for (size_t i = delay; i < m; ++i) {
    s.br[i] = static_cast<int16_t>((s.br[i] + s.ar[i - delay]) / 2);
    s.bi[i] = static_cast<int16_t>((s.bi[i] + s.ai[i - delay]) / 2);
  }
  return s;
}

// Bin k of the result, exactly: 2m - 1 times the correlation at lag k
// (k < m) or k - (2m - 1), summed in integers.
std::complex<long double> exact_bin(const sequences& s, size_t bin) {
  const size_t m = s.ar.size(), n = 2 * m - 1;
  const long lag = bin < m ? static_cast<long>(bin) : static_cast<long>(bin) - static_cast<long>(n);
  int64_t re = 0, im = 0;
  for (long i = std::max(0L, -lag); i < static_cast<long>(m) && i + lag < static_cast<long>(m); ++i) {
    const int64_t xr = s.ar[i + lag], xi = s.ai[i + lag], yr = s.br[i], yi = s.bi[i];
    re += xr * yr + xi * yi;
    im += xi * yr - xr * yi;
  }
  return {static_cast<long double>(re) * n, static_cast<long double>(im) * n};
}

// The largest error over `bins` against the exact values, as a share of
// the peak: the largest of the n bins.
double error_of_peak(const sequences& s, const fftw_complex* out, const std::vector<size_t>& bins) {
  long double worst = 0, peak = 0;
  for (size_t bin : bins)
    worst = std::max(worst, std::abs(std::complex<long double>(out[bin][0], out[bin][1]) - exact_bin(s, bin)));
  for (size_t bin = 0; bin < 2 * s.ar.size() - 1; ++bin)
    peak = std::max(peak, std::abs(std::complex<long double>(out[bin][0], out[bin][1])));
  return static_cast<double>(peak == 0 ? worst : worst / peak);
}

std::vector<size_t> all_bins(size_t n) {
  std::vector<size_t> bins(n);
  for (size_t k = 0; k < n; ++k) bins[k] = k;
  return bins;
}

constexpr double kBound = 4e-16;  // of the peak

// Every bin within the bound of the exact value, for one transform and
// for four steps in shapes that reach each edge: lengths far above the
// bins, a length one above, rows that do not divide M, rows with factors
// of 3 and 5, more rows than columns (and rows so long that their room in
// the small array takes the column transforms' roots), and the twiddle
// tables of a length in the millions, with the negative lags one and three
// values off a cache line's start. Twice on the same arrays (the second
// run starts from the first's leftovers), and with every loop variant the
// CPU has.
TEST(FftXcorr, EveryShapeGivesTheExactCorrelationInBinOrder) {
  struct {
    size_t m, rows, cols;
  } cases[] = {
      {1, 0, 0}, {2, 0, 0}, {7, 0, 0}, {100, 0, 0}, {2049, 0, 0},
      {1, 16, 8}, {5, 16, 8}, {32, 16, 8}, {100, 48, 16}, {1000, 80, 64}, {1031, 16, 256},
      {2500, 16, 1024}, {4096, 64, 128}, {3000, 1200, 2048}, {3001, 1200, 2048}, {1000, 400, 8},
  };
  std::mt19937 gen(29);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << ", " << c.rows << " x " << c.cols);
    sequences s = delayed_pair(c.m, c.m / 3, &gen);
    const cplxarr_int16 a = s.a(), b = s.b();
    const size_t n = 2 * c.m - 1;
    fft_arrays arrays;
    ASSERT_TRUE(create_fft_arrays_shaped(&arrays, n, c.rows, c.cols));
    std::vector<double> first, own;
    for (fft_glue glue : {fft_glue::portable, fft_glue::avx2_fftw_columns, fft_glue::avx2}) {
      if (!select_fft_glue(glue)) continue;
      // The loops around FFTW's column transforms agree bit for bit; our
      // own column transforms with themselves.
      std::vector<double>& same = glue == fft_glue::avx2 ? own : first;
      for (int run = 0; run < 2; ++run) {
        fft_xcorr(&a, &b, c.m, &arrays);
        EXPECT_LE(error_of_peak(s, arrays.out, all_bins(n)), kBound) << "glue " << static_cast<int>(glue);
        const double* bits = arrays.out[0];
        if (same.empty()) same.assign(bits, bits + 2 * n);
        EXPECT_TRUE(std::equal(same.begin(), same.end(), bits)) << "glue " << static_cast<int>(glue);
      }
    }
    select_fft_glue(fft_glue::automatic);
    free_fft_arrays(&arrays);
  }
}

// The shape a long pair gets, on the bins at each end of the three parts
// (lags from 0, the negative lags, the bins next to the dropped samples),
// on the peak, where an error in the transforms' gain shows most, and on
// random ones between.
TEST(FftXcorr, TheChosenShapeForLongSequences) {
  std::mt19937 gen(41);
  for (size_t m : {65536, 65537, 100003}) {
    SCOPED_TRACE(m);
    sequences s = delayed_pair(m, 4321, &gen);
    const cplxarr_int16 a = s.a(), b = s.b();
    const size_t n = 2 * m - 1;
    fft_arrays arrays;
    ASSERT_TRUE(create_fft_arrays(&arrays, n));
    ASSERT_NE(arrays.rows, 0u);
    fft_xcorr(&a, &b, m, &arrays);
    std::vector<size_t> bins = {0, 1, 2, m - 2, m - 1, m, m + 1, n - 4321, n - 2, n - 1};
    std::uniform_int_distribution<size_t> any(0, n - 1);
    for (int k = 0; k < 120; ++k) bins.push_back(any(gen));
    EXPECT_LE(error_of_peak(s, arrays.out, bins), kBound);
    free_fft_arrays(&arrays);
  }
}

// The peak of a pair at two million bins, where a bias in the transforms'
// gain adds up rather than averaging out: column roots rounded to nearest
// one by one made the 1024-point columns about an ulp too large there
// (4.1e-16 of the peak on these two pairs), with every loop variant.
TEST(FftXcorr, ThePeakAtTwoMillionBins) {
  const size_t m = 1000000, n = 2 * m - 1;
  fft_arrays arrays;
  ASSERT_TRUE(create_fft_arrays(&arrays, n));
  for (unsigned seed : {23, 28}) {
    std::mt19937 gen(seed);
    sequences s = delayed_pair(m, m / 3, &gen);
    const cplxarr_int16 a = s.a(), b = s.b();
    for (fft_glue glue : {fft_glue::portable, fft_glue::avx2}) {
      if (!select_fft_glue(glue)) continue;
      fft_xcorr(&a, &b, m, &arrays);
      EXPECT_LE(error_of_peak(s, arrays.out, {n - m / 3}), kBound) << "seed " << seed << ", glue "
                                                                  << static_cast<int>(glue);
    }
  }
  select_fft_glue(fft_glue::automatic);
  free_fft_arrays(&arrays);
}

}  // namespace
