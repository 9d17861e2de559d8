// SPDX-License-Identifier: GPL-2.0-or-later
// The transform-based correlation against the direct one, and its lengths.
#include "fft_correlation.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Bin k holds (2m - 1) times lag k, the negative lags in the upper bins,
// whether or not the transform length is 2m - 1 itself.
TEST(FftXcorr, EqualsTheScaledDirectCorrelationInBinOrder) {
  std::mt19937 gen(29);
  std::uniform_int_distribution<int> value(-32767, 32767);
  for (size_t m : {1, 2, 3, 4, 7, 100, 2049, 4097}) {
    cplxarr_int16 a16{}, b16{};
    cplxarr_double a{}, b{}, corr{};
    create_cplx_arr16(&a16, m);
    create_cplx_arr16(&b16, m);
    create_cplx_arr_double(&a, m);
    create_cplx_arr_double(&b, m);
    create_cplx_arr_double(&corr, 2 * m - 1);
    for (size_t i = 0; i < m; ++i) {
      a.real[i] = a16.real[i] = static_cast<int16_t>(value(gen));
      a.imag[i] = a16.imag[i] = static_cast<int16_t>(value(gen));
      b.real[i] = b16.real[i] = static_cast<int16_t>(value(gen));
      b.imag[i] = b16.imag[i] = static_cast<int16_t>(value(gen));
    }
    xcorr(&a, &b, &corr);  // exact: integer sums below 2^53
    const size_t n = 2 * m - 1;
    fft_arrays arrays;
    ASSERT_TRUE(create_fft_arrays(&arrays, n));
    // Twice on the same arrays: the second run starts from the first's leftovers.
    for (int run = 0; run < 2; ++run) {
      fft_xcorr(&a16, &b16, m, &arrays);
      // The error of a transform grows with the length and the energies.
      const double bound = 1e-12 * static_cast<double>(n) * static_cast<double>(m) * 32767.0 * 32767.0 *
                           std::log2(static_cast<double>(arrays.length) + 1.0);
      double worst = 0;
      for (size_t bin = 0; bin < n; ++bin) {
        const size_t cell = (bin + m - 1) % n;
        worst = std::max(worst, std::hypot(arrays.out[bin][0] - n * corr.real[cell],
                                           arrays.out[bin][1] - n * corr.imag[cell]));
      }
      EXPECT_LE(worst, bound) << "m " << m << ", length " << arrays.length;
    }
    free_fft_arrays(&arrays);
    for (void* p : {(void*)a16.real, (void*)a16.imag, (void*)b16.real, (void*)b16.imag, (void*)a.real,
                    (void*)a.imag, (void*)b.real, (void*)b.imag, (void*)corr.real, (void*)corr.imag})
      std::free(p);
  }
}

}  // namespace
