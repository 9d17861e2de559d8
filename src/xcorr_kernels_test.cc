// SPDX-License-Identifier: GPL-2.0-or-later
// xcorr's integer kernels: each one, forced in turn, gives the literal
// double loop's bits on the inputs that take it, and the inputs the guard
// keeps from it go to the double kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "math_algorithm.h"
#include "xcorr_int.h"
#include "xcorr_kernels.h"

namespace {

struct samples {
  std::vector<double> re, im;
  explicit samples(size_t n) : re(n), im(n) {}
  cplxarr_double arr() { return {re.data(), im.data(), re.size()}; }
};

// The literal algorithm: one lag at a time, its terms in ascending k.
void literal_xcorr(const samples& a, const samples& b, samples* out) {
  const ptrdiff_t n = static_cast<ptrdiff_t>(a.re.size());
  for (ptrdiff_t m = -(n - 1); m <= n - 1; ++m) {
    double r = 0.0, i = 0.0;
    for (ptrdiff_t k = m < 0 ? -m : 0; k < (m < 0 ? n : n - m); ++k) {
      r += (a.re[k + m] * b.re[k] + a.im[k + m] * b.im[k]);
      i += (a.im[k + m] * b.re[k] - a.re[k + m] * b.im[k]);
    }
    out->re[m + n - 1] = r;
    out->im[m + n - 1] = i;
  }
}

// Same bits, or both NaN.
bool same(double x, double y) {
  return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

std::vector<std::string> kernels() {
  std::vector<std::string> names{"double"};
  for (const char* name : {"avx2", "avx-vnni", "avx512-vnni", "neon"}) {
    if (xcorr_force_kernel(name))
      names.push_back(name);
    else
      std::printf("(this processor has no %s kernel)\n", name);
  }
  xcorr_force_kernel("auto");
  return names;
}

enum class path { whole, split, doubles };

// A value for sample k of a (side 0) or b (side 1).
typedef std::function<void(std::mt19937&, int side, size_t k, double* re, double* im)> values;

values uniform(int low, int high) {
  return [=](std::mt19937& g, int, size_t, double* re, double* im) {
    std::uniform_int_distribution<int> d(low, high);
    *re = d(g);
    *im = d(g);
  };
}

values constant(double a_re, double a_im, double b_re, double b_im) {
  return [=](std::mt19937&, int side, size_t, double* re, double* im) {
    *re = side == 0 ? a_re : b_re;
    *im = side == 0 ? a_im : b_im;
  };
}

// 12-bit values with one sample of b changed.
values one_changed(double b_re, double b_im) {
  return [=](std::mt19937& g, int side, size_t k, double* re, double* im) {
    uniform(-2048, 2047)(g, side, k, re, im);
    if (side == 1 && k == 1) *re = b_re, *im = b_im;
  };
}

struct table_case {
  const char* what;
  std::vector<size_t> lengths;
  values make;
  path expect;
};

const table_case kCases[] = {
    {"12-bit values",
     {1, 2, 3, 7, 15, 16, 17, 47, 48, 49, 95, 96, 97, 191, 192, 193, 257, 1009, 4099, 16384},
     uniform(-2048, 2047), path::whole},
    // Every term at the bound A·S = 2^23, all of one sign: an int32 lane
    // that took one step more than 255 would wrap.
    {"12-bit extremes", {255, 256, 257, 1000}, constant(-2048, -2048, -2048, -2048), path::whole},
    {"12-bit extremes, opposite signs", {600}, constant(2047, -2048, -2048, 2047), path::whole},
    // A·S = 4096·65534: eight steps exactly, then widening, every term at
    // the bound; a ninth would wrap.
    {"13-bit a, full-range b", {7, 8, 9, 100, 500}, constant(-4096, -4096, -32767, -32767),
     path::whole},
    {"full range", {48, 96, 97, 131, 193, 1031}, uniform(-32768, 32767), path::split},
    {"all -32768", {1, 3, 129, 1000}, constant(-32768, -32768, -32768, -32768), path::split},
    {"full-range a, small b", {300}, [](std::mt19937& g, int side, size_t k, double* re, double* im) {
       uniform(side == 0 ? -32768 : -16, side == 0 ? 32767 : 15)(g, side, k, re, im);
     }, path::whole},
    {"all zero", {1, 64, 333}, constant(0, 0, 0, 0), path::whole},
    // -0.0 products and terms, which the double loop's +0.0 start absorbs.
    {"a = 0, b < 0", {1, 17, 200}, constant(0, 0, -5, -32768), path::split},
    {"a = -0.0, b < 0", {2, 130}, constant(-0.0, -0.0, -7, -1), path::whole},
    {"b.im = -32768, small values", {2, 60}, one_changed(3, -32768), path::split},
    {"b.re = 0.5", {5, 100}, one_changed(0.5, 0), path::doubles},
    {"32768", {5, 100}, one_changed(32768, 0), path::doubles},
    {"a.im = 1.25", {3, 100}, [](std::mt19937& g, int side, size_t k, double* re, double* im) {
       uniform(-2048, 2047)(g, side, k, re, im);
       if (side == 0 && k == 2) *im = 1.25;
     }, path::doubles},
    {"-32769", {100}, one_changed(0, -32769), path::doubles},
    {"1e300", {100}, one_changed(1e300, 1), path::doubles},
    {"infinity", {100}, one_changed(1, -std::numeric_limits<double>::infinity()), path::doubles},
    {"NaN", {100}, one_changed(std::numeric_limits<double>::quiet_NaN(), 0), path::doubles},
};

TEST(XcorrKernels, EachKernelGivesTheLiteralLoopsBits) {
  const auto names = kernels();
  std::mt19937 gen(19);
  for (const auto& c : kCases) {
    for (size_t n : c.lengths) {
      samples a(n), b(n), want(2 * n - 1);
      for (size_t k = 0; k < n; ++k) {
        c.make(gen, 0, k, &a.re[k], &a.im[k]);
        c.make(gen, 1, k, &b.re[k], &b.im[k]);
      }
      literal_xcorr(a, b, &want);
      for (const auto& name : names) {
        ASSERT_TRUE(xcorr_force_kernel(name.c_str()));
        samples got(2 * n - 1);
        cplxarr_double x = a.arr(), y = b.arr(), out = got.arr();
        xcorr(&x, &y, &out);
        const std::string ran = xcorr_last_kernel();
        const std::string expected = name == "double" || c.expect == path::doubles ? "double"
                                     : c.expect == path::split                     ? name + " split"
                                                                                   : name;
        EXPECT_EQ(ran, expected) << c.what << ", length " << n;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < 2 * n - 1; ++i) {
          if (!same(got.re[i], want.re[i]) || !same(got.im[i], want.im[i])) {
            if (wrong++ == 0) first = i;
          }
        }
        EXPECT_EQ(wrong, 0u) << c.what << ", length " << n << ", kernel " << name
                             << ": first wrong cell " << first << " (" << got.re[first] << ", "
                             << got.im[first] << ") for (" << want.re[first] << ", "
                             << want.im[first] << ")";
      }
    }
  }
  xcorr_force_kernel("auto");
}

// The guard at its edges: the double loop stops being exact at
// N·A·S = 2^53; an int32 lane takes floor((2^31 - 1) / (A·S)) terms; b is
// split where that is too few or b.im = -32768 has no negation.
TEST(XcorrKernels, GuardAtItsEdges) {
  const struct {
    int64_t n, a, s;
    bool min_imag;
    int_plan want;
  } cases[] = {
      {1 << 22, 32768, 65536, false, {false, false, 0}},           // N·A·S = 2^53
      {(1 << 22) - 1, 32768, 65536, false, {true, true, 255}},     // just below, split
      {(1 << 22) + 1, 16384, 65536, false, {true, true, 511}},
      {(int64_t{1} << 53) / 3 + 1, 1, 3, false, {false, false, 0}},
      {(int64_t{1} << 53) / 3, 1, 3, false, {true, false, 715827882}},
      {16384, 2048, 4096, false, {true, false, 255}},              // 12-bit values
      {16384, 2047, 4094, false, {true, false, 256}},
      {100, 2048, 4096, false, {true, false, 100}},                // fewer terms than steps
      {16384, 4096, 65535, false, {true, false, 8}},               // 8 steps: still whole
      {16384, 4096, 65536, false, {true, true, 2047}},             // 7 steps: split
      {16384, 32767, 65534, false, {true, true, 256}},             // one step only
      {16384, 10, 10, true, {true, true, 16384}},                  // b.im = -32768
      {50, 0, 65536, false, {true, false, 50}},                    // all-zero a
  };
  for (const auto& c : cases) {
    const int_plan got = plan_integers(c.n, c.a, c.s, c.min_imag);
    EXPECT_EQ(got.on_integers, c.want.on_integers) << c.n << " " << c.a << " " << c.s;
    if (!c.want.on_integers) continue;
    EXPECT_EQ(got.split, c.want.split) << c.n << " " << c.a << " " << c.s;
    EXPECT_EQ(got.steps, c.want.steps) << c.n << " " << c.a << " " << c.s;
  }
}

TEST(XcorrKernels, ForcingNamesOnlyKernelsThatRun) {
  EXPECT_TRUE(xcorr_force_kernel("double"));
  EXPECT_TRUE(xcorr_force_kernel("auto"));
  EXPECT_FALSE(xcorr_force_kernel("no-such-kernel"));
#if !defined(__arm__)
  EXPECT_FALSE(xcorr_force_kernel("neon"));
#else
  EXPECT_FALSE(xcorr_force_kernel("avx2"));
#endif
}

}  // namespace
