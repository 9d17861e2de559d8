// SPDX-License-Identifier: GPL-2.0-or-later
// The writers of "out.txt" against snprintf, value by value and line by line.
#include "out_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ours(double x, bool fixed) {
  char text[kMaxNumberText + 1];
  char* end = fixed ? put_fixed6(text, x) : put_scientific6(text, x);
  return std::string(text, end);
}

std::string libc(double x, bool fixed) {
  char text[kMaxNumberText + 1];
  const int n = std::snprintf(text, sizeof text, fixed ? "%f" : "%e", x);
  return std::string(text, n);
}

// Counts the values that differ in either format, showing the first few.
size_t mismatches(const std::vector<double>& values) {
  size_t wrong = 0;
  for (double x : values) {
    for (bool fixed : {true, false}) {
      const std::string a = ours(x, fixed), b = libc(x, fixed);
      if (a == b) continue;
      if (++wrong <= 5) ADD_FAILURE() << "value " << std::hexfloat << x << ": «" << a << "» against «" << b << "»";
    }
  }
  return wrong;
}

TEST(OutLines, SpecialValuesPrintAsPrintfPrintsThem) {
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 123.456, -2.0,
      // tiny negatives that print as -0.000000, and their neighbours
      -1e-7, -4.9999999e-7, -5e-7, -5.0000001e-7, -1e-300, -DBL_TRUE_MIN, DBL_TRUE_MIN, -DBL_MIN,
      // values whose micro-units round up into the integer part
      0.9999995, 0.99999949999, 1.9999996, -9.9999999, 999999.9999995,
      // the largest magnitudes the correlators produce: 2^31 a term, up to
      // about 10^6 terms, times a transform length of about 2 * 10^6
      0x1p31, 0x1p31 * 1e6, 0x1p31 * 1e6 * 2e6, -0x1p31 * 1048576.0 * 2097151.0,
      // around 2^53 and 2^63, where the integer formatting changes hands
      0x1p53, 0x1p53 + 2, 0x1p63, std::nextafter(0x1p63, 0.0), -std::nextafter(0x1p63, 0.0),
      0x1p64, 1e22, 1e300, DBL_MAX, -DBL_MAX,
      // where the digits above the 16th begin, one, two and three of them
      1e16, std::nextafter(1e16, 0.0), -1e16, 1e17, std::nextafter(1e17, 0.0), 1e18, -1e18,
      123456789012345678.0, 9e18, -std::nextafter(1e18, HUGE_VAL),
      HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""),
  };
  // Exact ties at the sixth decimal (odd multiples of 2^-7), with and without
  // an integer part, and their neighbours on either side.
  for (int j = 1; j < 2000; j += 2)
    for (double whole : {0.0, 1.0, 12345.0, 4503599627370495.0}) {
      const double tie = whole + j / 128.0;
      for (double x : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, HUGE_VAL)}) {
        values.push_back(x);
        values.push_back(-x);
      }
    }
  // "%e" rounds at the seventh significant digit: powers of two and values
  // just off them, over the exponents of correlation values.
  for (int k = -30; k <= 60; ++k) {
    values.push_back(std::ldexp(1.0, k));
    values.push_back(std::ldexp(1.5, k) + std::ldexp(1.0, k - 20));
  }
  EXPECT_EQ(mismatches(values), 0u);
}

TEST(OutLines, AMillionRandomDoublesPrintAsPrintfPrintsThem) {
  std::mt19937_64 gen(19);
  std::uniform_int_distribution<int> exponent(-40, 75);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> values;
  values.reserve(1000000);
  for (int n = 0; n < 1000000; ++n) {
    double x;
    switch (n % 4) {
      case 0: {  // any finite bit pattern
        uint64_t bits;
        do {
          bits = gen();
          std::memcpy(&x, &bits, sizeof x);
        } while (!std::isfinite(x));
        break;
      }
      case 1:  // the range of correlation values, any mantissa
        x = std::ldexp(unit(gen), exponent(gen));
        break;
      case 2:  // near a multiple of 10^-6, where the rounding decides
        x = std::nextafter(std::round(unit(gen) * 1e12) / 1e6, (gen() & 1) ? HUGE_VAL : -HUGE_VAL);
        break;
      default:  // integers times the transform scale, as freqmatch's bins are
        x = std::round(unit(gen) * 1e15) * (gen() % 3 + 1);
        break;
    }
    values.push_back(x);
  }
  EXPECT_EQ(mismatches(values), 0u);
}

// Whole numbers take a path of their own in "%e": every digit count up to
// 2^64, the seventh significant digit's ties (to even) and their
// neighbours, carries into the next power of ten, and where the path ends.
TEST(OutLines, WholeNumbersInScientificFormPrintAsPrintfPrintsThem) {
  std::vector<double> values = {0x1p53 - 1, 0x1p53, 0x1p53 + 2, 0x1p63, 0x1p64 - 2048, 0x1p64,
                                0x1p64 + 4096, 9999999.0, 99999995.0, 99999994.0, 99999996.0,
                                999999950000.0, 18446744073709549568.0, 1e19, 9.9999995e18};
  std::mt19937_64 gen(29);
  for (int digits = 1; digits <= 20; ++digits) {
    const double unit = std::pow(10.0, digits - 1);
    for (int n = 0; n < 2000; ++n) {
      const double x = std::floor(std::ldexp(static_cast<double>(gen() >> 11), -53) * 9 * unit + unit);
      values.push_back(x);
      // The same seven leading digits with a tie below them, and beside it.
      if (digits > 7 && digits <= 16) {
        const double step = std::pow(10.0, digits - 7);
        const double tie = std::floor(x / step) * step + step / 2;
        for (double y : {tie, tie - 1, tie + 1}) values.push_back(y);
      }
    }
  }
  const size_t count = values.size();
  for (size_t k = 0; k < count; ++k) values.push_back(-values[k]);
  EXPECT_EQ(mismatches(values), 0u);
}

// Whole files: the bytes fprintf gives for the same lines, across the
// writers' internal buffer boundary (50000 lines are over 1 MiB in
// either form).
TEST(OutLines, WritersGiveTheBytesOfFprintf) {
  std::mt19937_64 gen(23);
  std::uniform_real_distribution<double> value(-1e7, 1e7), unit(-1.0, 1.0);
  const size_t n = 50000;
  std::vector<double> pairs(2 * n), re(n), im(n);
  for (size_t i = 0; i < n; ++i) {
    pairs[2 * i] = re[i] = i % 5 == 0 ? std::round(value(gen)) * 1e5 : value(gen);  // whole ones too
    pairs[2 * i + 1] = im[i] = i % 7 == 0 ? -0.0 : value(gen) * 1e-9;
  }
  // Whole values from 2^52 to past 2^63, as freqmatch's bins at large M, on
  // both sides of a line or one; and the edges of the lines taken whole.
  std::uniform_int_distribution<int> exponent(52, 64);
  auto big = [&] { return std::ldexp(unit(gen), exponent(gen)); };
  for (size_t i = 0; i < n; i += 3) {
    pairs[2 * i] = re[i] = big();
    if (i % 9 != 3) pairs[2 * i + 1] = im[i] = big();
  }
  const double edges[] = {1e16, -1e16, std::nextafter(1e16, 0.0), 0x1p63, -0x1p63, std::nextafter(0x1p63, 0.0),
                          -std::nextafter(0x1p63, 0.0), 0x1p52, 0x1p53 + 2, 999999999999999999.0};
  for (size_t k = 0; k < std::size(edges); ++k) {
    pairs[2 * (7 * k + 1)] = re[7 * k + 1] = edges[k];
    pairs[2 * (7 * k + 1) + 1] = im[7 * k + 1] = -edges[std::size(edges) - 1 - k];
  }
  auto contents = [](FILE* f) {
    std::string s(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(s.data(), 1, s.size(), f), s.size());
    return s;
  };
  // The first line that differs, not the whole files (megabytes).
  auto same = [&](FILE* ours, FILE* theirs) {
    const std::string x = contents(ours), y = contents(theirs);
    const auto [at, _] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (at == x.end() && x.size() == y.size()) return;
    const size_t from = x.rfind('\n', static_cast<size_t>(at - x.begin())) + 1;
    ADD_FAILURE() << "from byte " << from << ": «" << x.substr(from, 60) << "» against «" << y.substr(from, 60) << "»";
  };
  FILE* a = std::tmpfile();
  FILE* b = std::tmpfile();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  write_fixed_pairs(a, reinterpret_cast<const double(*)[2]>(pairs.data()), n);
  for (size_t i = 0; i < n; ++i) std::fprintf(b, "%f\t%f\n", pairs[2 * i], pairs[2 * i + 1]);
  same(a, b);
  std::fclose(a);
  std::fclose(b);

  a = std::tmpfile();
  b = std::tmpfile();
  write_scientific_pairs(a, re.data(), im.data(), n);
  for (size_t i = 0; i < n; ++i) std::fprintf(b, "\t%e\t%e\n", re[i], im[i]);
  same(a, b);
  std::fclose(a);
  std::fclose(b);
}

}  // namespace
