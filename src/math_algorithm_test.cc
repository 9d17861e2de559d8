// SPDX-License-Identifier: GPL-2.0-or-later
// The split complex records and the direct cross-correlation.
#include "math_algorithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A double record that frees itself, for the tests only.
struct record {
  cplxarr_double arr{nullptr, nullptr, 0};
  explicit record(size_t n) { create_cplx_arr_double(&arr, n); }
  record(std::initializer_list<std::pair<double, double>> values) : record(values.size()) {
    size_t i = 0;
    for (auto [re, im] : values) set(i++, re, im);
  }
  ~record() {
    std::free(arr.real);
    std::free(arr.imag);
  }
  record(const record&) = delete;
  void set(size_t i, double re, double im) {
    arr.real[i] = re;
    arr.imag[i] = im;
  }
  size_t size() const { return arr.size; }
};

// Random record; integer values keep every sum exact.
void fill_random(record* r, std::mt19937* gen, bool integers) {
  std::uniform_real_distribution<double> real_values(-1000.0, 1000.0);
  std::uniform_int_distribution<int> int_values(-2048, 2047);
  for (size_t i = 0; i < r->size(); ++i) {
    if (integers)
      r->set(i, int_values(*gen), int_values(*gen));
    else
      r->set(i, real_values(*gen), real_values(*gen));
  }
}

void correlate(record& a, record& b, record* corr) { xcorr(&a.arr, &b.arr, &corr->arr); }

TEST(Allocators, FillOrEmptyRecords) {
  struct {
    size_t count;
    bool filled;
  } cases[] = {
      {0, false},
      {1, true},
      {1000, true},
      // Byte sizes that do not fit size_t are failed allocations.
      {SIZE_MAX / 2 + 1, false},
      {SIZE_MAX, false},
  };
  for (const auto& c : cases) {
    cplxarr_int16 a16{};
    create_cplx_arr16(&a16, c.count);
    cplxarr_int a32{};
    create_cplx_arr(&a32, c.count);
    cplxarr_double a64{};
    create_cplx_arr_double(&a64, c.count);
    EXPECT_EQ(a16.size, c.filled ? c.count : 0) << c.count;
    EXPECT_EQ(a32.size, c.filled ? c.count : 0) << c.count;
    EXPECT_EQ(a64.size, c.filled ? c.count : 0) << c.count;
    if (c.filled) {
      // Every element is writable (the sanitizer build checks the bounds).
      a16.real[c.count - 1] = a16.imag[c.count - 1] = 1;
      a32.real[c.count - 1] = a32.imag[c.count - 1] = 1;
      a64.real[c.count - 1] = a64.imag[c.count - 1] = 1;
    } else if (c.count != 0) {
      EXPECT_EQ(a16.real, nullptr);
      EXPECT_EQ(a16.imag, nullptr);
      EXPECT_EQ(a32.real, nullptr);
      EXPECT_EQ(a64.imag, nullptr);
    }
    std::free(a16.real), std::free(a16.imag);
    std::free(a32.real), std::free(a32.imag);
    std::free(a64.real), std::free(a64.imag);
  }
}

TEST(Allocators, ByteSizeJustBeyondSizeTIsRefusedPerWidth) {
  // Fits for 2-byte elements, overflows for 4- and 8-byte ones.
  const size_t count = SIZE_MAX / 8 + 1;
  cplxarr_int a32{};
  create_cplx_arr(&a32, SIZE_MAX / 4 + 1);
  cplxarr_double a64{};
  create_cplx_arr_double(&a64, count);
  EXPECT_EQ(a32.size, 0u);
  EXPECT_EQ(a32.real, nullptr);
  EXPECT_EQ(a64.size, 0u);
  EXPECT_EQ(a64.real, nullptr);
}

TEST(Xcorr, WorkedExamples) {
  record a{{1, 0}, {2, 1}};
  record b{{0, 1}, {1, 0}};
  record corr(3);
  correlate(a, b, &corr);
  const double want[3][2] = {{1, 0}, {2, 0}, {1, -2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(corr.arr.real[i], want[i][0]) << i;
    EXPECT_EQ(corr.arr.imag[i], want[i][1]) << i;
  }

  record x{{3, -2}};
  record y{{-1, 4}};
  record one(1);
  correlate(x, y, &one);
  // (3 - 2j)(-1 - 4j) = -11 - 10j
  EXPECT_EQ(one.arr.real[0], -11.0);
  EXPECT_EQ(one.arr.imag[0], -10.0);
}

TEST(Xcorr, MismatchedSizesLeaveTheOutputUntouched) {
  struct {
    size_t a, b, corr;
  } cases[] = {{3, 3, 6}, {3, 3, 4}, {3, 2, 5}, {2, 3, 3}, {3, 3, 0}};
  for (const auto& c : cases) {
    record a(c.a), b(c.b), corr(c.corr);
    for (size_t i = 0; i < c.a; ++i) a.set(i, 1, 1);
    for (size_t i = 0; i < c.b; ++i) b.set(i, 1, 1);
    for (size_t i = 0; i < c.corr; ++i) corr.set(i, 42, -42);
    correlate(a, b, &corr);
    for (size_t i = 0; i < c.corr; ++i) {
      EXPECT_EQ(corr.arr.real[i], 42) << c.a << " " << c.b << " " << c.corr;
      EXPECT_EQ(corr.arr.imag[i], -42);
    }
  }
}

// The order of the arithmetic is fixed: terms in ascending k, each term's
// two products rounded before they are combined.
TEST(Xcorr, KeepsTheSpecifiedArithmetic) {
  // Lag 0 of the three terms 1, 1e16, -1e16: ascending order loses the 1
  // (0 in all), any other order keeps it.
  record a{{1, 0}, {1e16, 0}, {-1e16, 0}};
  record b{{1, 0}, {1, 0}, {1, 0}};
  record corr(5);
  correlate(a, b, &corr);
  EXPECT_EQ(corr.arr.real[2], 0.0);

  // (1 + 2^-30)^2 rounds to 1 + 2^-29, so each term below is exactly 0
  // unless a product and the sum or difference are fused; the rounded
  // square stands in each of the places a fusion could take it from.
  const double e = std::ldexp(1.0, -30);
  const struct {
    double a_re, a_im, b_re, b_im;
    bool imaginary;  // which part of the term cancels
  } terms[] = {
      {1 + e, 1, 1 + e, -(1 + 2 * e), false},  // first product of the real part
      {1, 1 + e, -(1 + 2 * e), 1 + e, false},  // second product
      {1, 1 + e, 1 + e, 1 + 2 * e, true},      // first product of the imaginary part
      {1 + e, 1, 1 + 2 * e, 1 + e, true},      // second product
  };
  for (const auto& t : terms) {
    record x{{t.a_re, t.a_im}};
    record y{{t.b_re, t.b_im}};
    record one(1);
    correlate(x, y, &one);
    EXPECT_EQ(t.imaginary ? one.arr.imag[0] : one.arr.real[0], 0.0) << t.a_re << " " << t.a_im;
  }
}

// The literal algorithm: one lag at a time, its terms in ascending k.
void reference_xcorr(const record& a, const record& b, std::vector<double>* re,
                     std::vector<double>* im) {
  const ptrdiff_t n = static_cast<ptrdiff_t>(a.size());
  re->assign(2 * n - 1, 0.0);
  im->assign(2 * n - 1, 0.0);
  for (ptrdiff_t m = -(n - 1); m <= n - 1; ++m) {
    double r = 0.0;
    double i = 0.0;
    for (ptrdiff_t k = m < 0 ? -m : 0; k < (m < 0 ? n : n - m); ++k) {
      const double term_re = a.arr.real[k + m] * b.arr.real[k] + a.arr.imag[k + m] * b.arr.imag[k];
      const double term_im = a.arr.imag[k + m] * b.arr.real[k] - a.arr.real[k + m] * b.arr.imag[k];
      r += term_re;
      i += term_im;
    }
    (*re)[m + n - 1] = r;
    (*im)[m + n - 1] = i;
  }
}

// Lags computed side by side give every cell the bits of the literal loop:
// on sizes around the lag blocks (2 or 16 lags) and the vector width, on full-range
// 16-bit samples, and on doubles of mixed magnitudes, where any other order
// of the additions would show in the last bits.
TEST(Xcorr, BitIdenticalToTheLiteralLoop) {
  std::mt19937 gen(13);
  std::uniform_int_distribution<int> full_range(-32767, 32767);
  std::uniform_int_distribution<int> extreme(0, 1);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (size_t n : {1, 2, 3, 4, 5, 7, 15, 16, 17, 33, 64, 1000, 4097}) {
    for (int kind = 0; kind < 3; ++kind) {
      record a(n), b(n), corr(2 * n - 1);
      auto value = [&]() -> double {
        switch (kind) {
          case 0: return extreme(gen) ? 32767.0 : -32767.0;
          case 1: return full_range(gen);
          default: return std::ldexp(mantissa(gen), exponent(gen));
        }
      };
      for (size_t k = 0; k < n; ++k) {
        const double ar = value(), ai = value();
        a.set(k, ar, ai);
        const double br = value(), bi = value();
        b.set(k, br, bi);
      }
      correlate(a, b, &corr);
      std::vector<double> re, im;
      reference_xcorr(a, b, &re, &im);
      size_t wrong = 0;
      for (size_t i = 0; i < 2 * n - 1; ++i)
        if (std::memcmp(&corr.arr.real[i], &re[i], sizeof(double)) != 0 ||
            std::memcmp(&corr.arr.imag[i], &im[i], sizeof(double)) != 0)
          ++wrong;
      EXPECT_EQ(wrong, 0u) << "size " << n << ", inputs of kind " << kind;
    }
  }
}

TEST(Xcorr, AutocorrelationIsConjugateSymmetricWithRealEnergyAtLagZero) {
  std::mt19937 gen(7);
  for (size_t n : {1, 2, 5, 64}) {
    record a(n);
    fill_random(&a, &gen, false);
    record corr(2 * n - 1);
    correlate(a, a, &corr);
    double energy = 0.0;
    for (size_t k = 0; k < n; ++k)
      energy += (a.arr.real[k] * a.arr.real[k] + a.arr.imag[k] * a.arr.imag[k]);
    EXPECT_EQ(corr.arr.real[n - 1], energy) << n;
    EXPECT_EQ(corr.arr.imag[n - 1], 0.0) << n;
    for (size_t m = 1; m < n; ++m) {
      EXPECT_EQ(corr.arr.real[n - 1 - m], corr.arr.real[n - 1 + m]) << n << " lag " << m;
      EXPECT_EQ(corr.arr.imag[n - 1 - m], -corr.arr.imag[n - 1 + m]) << n << " lag " << m;
    }
  }
}

TEST(Xcorr, SwappingTheOperandsConjugatesAndMirrors) {
  std::mt19937 gen(11);
  const size_t n = 33;
  record a(n), b(n), ab(2 * n - 1), ba(2 * n - 1);
  fill_random(&a, &gen, false);
  fill_random(&b, &gen, false);
  correlate(a, b, &ab);
  correlate(b, a, &ba);
  for (size_t i = 0; i < 2 * n - 1; ++i) {
    EXPECT_EQ(ab.arr.real[i], ba.arr.real[2 * n - 2 - i]) << i;
    EXPECT_EQ(ab.arr.imag[i], -ba.arr.imag[2 * n - 2 - i]) << i;
  }
}

TEST(Xcorr, IsLinearInTheFirstOperand) {
  std::mt19937 gen(3);
  const size_t n = 40;
  record a1(n), a2(n), b(n), mix(n);
  fill_random(&a1, &gen, true);
  fill_random(&a2, &gen, true);
  fill_random(&b, &gen, true);
  // mix = 3·a1 − 2j·a2
  for (size_t k = 0; k < n; ++k)
    mix.set(k, 3 * a1.arr.real[k] + 2 * a2.arr.imag[k], 3 * a1.arr.imag[k] - 2 * a2.arr.real[k]);
  record c1(2 * n - 1), c2(2 * n - 1), cm(2 * n - 1);
  correlate(a1, b, &c1);
  correlate(a2, b, &c2);
  correlate(mix, b, &cm);
  for (size_t i = 0; i < 2 * n - 1; ++i) {
    EXPECT_EQ(cm.arr.real[i], 3 * c1.arr.real[i] + 2 * c2.arr.imag[i]) << i;
    EXPECT_EQ(cm.arr.imag[i], 3 * c1.arr.imag[i] - 2 * c2.arr.real[i]) << i;
  }
}

// a is b delayed by d samples (b ends in d zeros, so nothing is cut off):
// the cross-correlation is b's autocorrelation moved to lag +d, where the
// magnitude peaks.
TEST(Xcorr, DelayedCopyShiftsTheAutocorrelationToLagD) {
  std::mt19937 gen(5);
  for (auto [n, d] : {std::pair<size_t, size_t>{16, 0}, {16, 3}, {31, 10}, {50, 49}}) {
    record b(n), a(n);
    fill_random(&b, &gen, true);
    for (size_t k = n - d; k < n; ++k) b.set(k, 0, 0);
    if (d == n - 1) b.set(0, 100000, 0);  // a one-sample pulse
    for (size_t k = 0; k < n; ++k)
      a.set(k, k < d ? 0 : b.arr.real[k - d], k < d ? 0 : b.arr.imag[k - d]);
    record ab(2 * n - 1), bb(2 * n - 1);
    correlate(a, b, &ab);
    correlate(b, b, &bb);
    size_t peak = 0;
    for (size_t i = 0; i < 2 * n - 1; ++i) {
      if (std::hypot(ab.arr.real[i], ab.arr.imag[i]) >
          std::hypot(ab.arr.real[peak], ab.arr.imag[peak]))
        peak = i;
      if (i >= d) {
        EXPECT_EQ(ab.arr.real[i], bb.arr.real[i - d]) << n << " " << d << " cell " << i;
        EXPECT_EQ(ab.arr.imag[i], bb.arr.imag[i - d]) << n << " " << d << " cell " << i;
      }
    }
    EXPECT_EQ(static_cast<ptrdiff_t>(peak) - static_cast<ptrdiff_t>(n - 1),
              static_cast<ptrdiff_t>(d));
  }
}

}  // namespace
