// SPDX-License-Identifier: GPL-2.0-or-later
// Micro-benchmarks (Google Benchmark) of the kernels behind the figures of
// `make bench`, each beside the C library call or loop it replaces:
// xcorr against the one-lag-at-a-time loop, the sample-line scanner against
// sscanf, and the "out.txt" formatters against snprintf.
//   <build>/bench/micro_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "math_algorithm.h"
#include "out_lines.h"
#include "sample_line.h"

namespace {

// The vectors own the samples, while a, b and corr only point into them, so a copy of this struct
// would still refer to the original's storage. The fixed seed gives both xcorr benchmarks the same
// input at a given length.
struct pair_of_sequences {
  std::vector<double> ar, ai, br, bi, cr, ci;
  cplxarr_double a, b, corr;
  explicit pair_of_sequences(size_t m)
      : ar(m), ai(m), br(m), bi(m), cr(2 * m - 1), ci(2 * m - 1) {
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> value(-32767, 32767);
    for (size_t k = 0; k < m; ++k) ar[k] = value(gen), ai[k] = value(gen), br[k] = value(gen), bi[k] = value(gen);
    a = {ar.data(), ai.data(), m};
    b = {br.data(), bi.data(), m};
    corr = {cr.data(), ci.data(), 2 * m - 1};
  }
};

// The counter is given the terms of one iteration, m * m over all lags (1048576 for m = 1024);
// this kind of counter is multiplied by the iterations and divided by the time.
void terms_counter(benchmark::State& state, size_t m) {
  state.counters["terms/s"] = benchmark::Counter(static_cast<double>(m) * static_cast<double>(m),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Xcorr(benchmark::State& state) {
  const size_t m = static_cast<size_t>(state.range(0));
  pair_of_sequences s(m);
  for (auto _ : state) {
    xcorr(&s.a, &s.b, &s.corr);
    benchmark::DoNotOptimize(s.cr.data());
  }
  terms_counter(state, m);
}
BENCHMARK(BM_Xcorr)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

// The literal loop: one lag at a time, one chain of additions per cell.
void BM_XcorrOneLagAtATime(benchmark::State& state) {
  // Signed, because the lags below start at -(n - 1) and are added to indices.
  const ptrdiff_t n = state.range(0);
  pair_of_sequences s(static_cast<size_t>(n));
  for (auto _ : state) {
    for (ptrdiff_t m = -(n - 1); m <= n - 1; ++m) {
      double re = 0.0, im = 0.0;
      // The bounds keep both k and k + m within 0 to n - 1. For n = 3, lag -2 takes only k = 2 and
      // fills cell 0, and lag 1 takes k = 0 and 1 and fills cell 3.
      for (ptrdiff_t k = m < 0 ? -m : 0; k < (m < 0 ? n : n - m); ++k) {
        // The product of a[k + m] and the conjugate of b[k], split into its real and imaginary
        // parts.
        re += (s.ar[k + m] * s.br[k] + s.ai[k + m] * s.bi[k]);
        im += (s.ai[k + m] * s.br[k] - s.ar[k + m] * s.bi[k]);
      }
      s.cr[m + n - 1] = re;
      s.ci[m + n - 1] = im;
    }
    benchmark::DoNotOptimize(s.cr.data());
  }
  terms_counter(state, static_cast<size_t>(n));
}
BENCHMARK(BM_XcorrOneLagAtATime)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

// Sample lines as the files hold them: full-range values, random signs.
std::vector<std::string> sample_lines() {
  std::mt19937 gen(2);
  std::uniform_int_distribution<int> value(-32767, 32767);
  std::vector<std::string> lines(4096);
  for (auto& line : lines) line = std::to_string(value(gen)) + "\t" + std::to_string(value(gen)) + "\n";
  return lines;
}

template <bool kOurs>
void BM_ScanSampleLine(benchmark::State& state) {
  const auto lines = sample_lines();
  size_t k = 0;
  for (auto _ : state) {
    short i = 0, q = 0;
    // Cycling through the 4096 lines made before the timing gives successive calls different
    // digits and signs; the modulo's cost falls on both variants.
    const char* line = lines[k++ % lines.size()].c_str();
    // Chosen at compile time, so no branch on the variant is timed.
    if constexpr (kOurs)
      scan_sample_line(line, &i, &q);
    else
      std::sscanf(line, "%hd\t%hd", &i, &q);
    // Marks the values as used, so that the compiler cannot drop the scan.
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_ScanSampleLine<true>)->Name("BM_ScanSampleLine");
BENCHMARK(BM_ScanSampleLine<false>)->Name("BM_ScanSampleLine_sscanf");

// Values like freqmatch's bins (up to about 10^18) and lagmatch's lags.
std::vector<double> out_values() {
  std::mt19937_64 gen(3);
  std::normal_distribution<double> value(0.0, 1e15);
  std::vector<double> values(4096);
  for (double& x : values) x = value(gen);
  return values;
}

template <bool kFixed, bool kOurs>
void BM_FormatValue(benchmark::State& state) {
  const auto values = out_values();
  // snprintf is bounded by the buffer's size, but our formatters get only the pointer, so the
  // buffer itself must hold their longest text.
  char text[kMaxNumberText + 1];
  size_t k = 0;
  for (auto _ : state) {
    const double x = values[k++ % values.size()];
    if constexpr (kOurs)
      benchmark::DoNotOptimize(kFixed ? put_fixed6(text, x) : put_scientific6(text, x));
    else
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, kFixed ? "%f" : "%e", x));
  }
}
// The names given here replace the template spelling in the report and for --benchmark_filter.
BENCHMARK(BM_FormatValue<true, true>)->Name("BM_FormatFixed6");
BENCHMARK(BM_FormatValue<true, false>)->Name("BM_FormatFixed6_snprintf");
BENCHMARK(BM_FormatValue<false, true>)->Name("BM_FormatScientific6");
BENCHMARK(BM_FormatValue<false, false>)->Name("BM_FormatScientific6_snprintf");

}  // namespace

BENCHMARK_MAIN();
