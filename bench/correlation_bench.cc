// SPDX-License-Identifier: GPL-2.0-or-later
// Correlation time of the two samplers' methods on the same sequences:
// lagmatch's direct xcorr against freqmatch's transforms, for a few lengths,
// and the speed of xcorr's inner loop. Not a test: run it by hand.
//   <build>/bench/correlation_bench [max_length]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_clock.h"
#include "fft_correlation.h"
#include "math_algorithm.h"

namespace {

// The same samples are held twice, as int16 for fft_xcorr and as double for xcorr, so that both
// methods are timed on equal input. corr takes the 2m - 1 lags of xcorr. Nothing here frees the
// arrays; main does so at the end of each length.
struct sequences {
  cplxarr_int16 a16{}, b16{};
  cplxarr_double a{}, b{}, corr{};
};

bool make(sequences* s, size_t m, std::mt19937* gen) {
  std::uniform_int_distribution<int> value(-2048, 2047);
  create_cplx_arr16(&s->a16, m);
  create_cplx_arr16(&s->b16, m);
  create_cplx_arr_double(&s->a, m);
  create_cplx_arr_double(&s->b, m);
  create_cplx_arr_double(&s->corr, 2 * m - 1);
  // A recorded size other than the one asked for counts as a failed allocation, and is checked
  // before the loop below writes to the arrays.
  if (s->a16.size != m || s->b16.size != m || s->a.size != m || s->b.size != m ||
      s->corr.size != 2 * m - 1)
    return false;
  for (size_t i = 0; i < m; ++i) {
    s->a16.real[i] = static_cast<int16_t>(value(*gen));
    s->a16.imag[i] = static_cast<int16_t>(value(*gen));
    s->b16.real[i] = static_cast<int16_t>(value(*gen));
    s->b16.imag[i] = static_cast<int16_t>(value(*gen));
    s->a.real[i] = s->a16.real[i];
    s->a.imag[i] = s->a16.imag[i];
    s->b.real[i] = s->b16.real[i];
    s->b.imag[i] = s->b16.imag[i];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t max_length = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16384;
  std::mt19937 gen(1);
  std::printf("%8s %14s %14s %10s %16s %12s\n", "length", "xcorr ms", "fft ms", "ratio",
              "xcorr ns/term", "max |diff|");
  // Lengths grow fourfold: the default limit gives 256, 1024, 4096 and 16384, and a limit below
  // 256 leaves only the heading.
  for (size_t m = 256; m <= max_length; m *= 4) {
    sequences s;
    if (!make(&s, m, &gen)) {
      std::printf("%8zu: cannot allocate\n", m);
      return 1;
    }
    const size_t n = 2 * m - 1;
    fft_arrays arrays;
    if (!create_fft_arrays(&arrays, n)) {
      std::printf("%8zu: cannot allocate the transform arrays\n", m);
      return 1;
    }
    const double lag_ms = best_ms([&] { xcorr(&s.a, &s.b, &s.corr); });
    const double fft_ms = best_ms([&] { fft_xcorr(&s.a16, &s.b16, m, &arrays); });
    // Both compute the same correlation: bin k holds n times lag k (mod n).
    double diff = 0;
    for (size_t bin = 0; bin < n; ++bin) {
      // Cells run from lag -(m - 1) upwards, so lag 0 is at cell m - 1. With m = 256 and n = 511,
      // bin 0 pairs with cell 255, bin 255 with cell 510, and bin 256, which is lag -255, wraps to
      // cell 0.
      const size_t cell = (bin + m - 1) % n;
      diff = std::max(diff, std::hypot(arrays.out[bin][0] / n - s.corr.real[cell],
                                       arrays.out[bin][1] / n - s.corr.imag[cell]));
    }
    // Lag l overlaps in m - |l| terms, which add up to m * m over all lags: for m = 3, 1 + 2 + 3 +
    // 2 + 1 = 9.
    const double terms = static_cast<double>(m) * static_cast<double>(m);
    std::printf("%8zu %14.3f %14.3f %10.1f %16.3f %12.3g\n", m, lag_ms, fft_ms, lag_ms / fft_ms,
                lag_ms * 1e6 / terms, diff);
    free_fft_arrays(&arrays);
    for (void* p : {(void*)s.a16.real, (void*)s.a16.imag, (void*)s.b16.real, (void*)s.b16.imag,
                    (void*)s.a.real, (void*)s.a.imag, (void*)s.b.real, (void*)s.b.imag,
                    (void*)s.corr.real, (void*)s.corr.imag})
      std::free(p);
  }
  return 0;
}
