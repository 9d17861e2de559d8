// SPDX-License-Identifier: GPL-2.0-or-later
#include "fft_correlation.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

fftw_complex* create_fftw_complex(size_t count) {
  if (count == 0 || count > static_cast<size_t>(INT_MAX) || count > SIZE_MAX / sizeof(fftw_complex))
    return nullptr;
  auto* array = static_cast<fftw_complex*>(fftw_malloc(count * sizeof(fftw_complex)));
  // One write a page brings the pages in now rather than in the first
  // transform; the values are written before they are read.
  if (array != nullptr) {
    auto* bytes = reinterpret_cast<volatile unsigned char*>(array);
    for (size_t at = 0; at < count * sizeof(fftw_complex); at += 4096) bytes[at] = 0;
  }
  return array;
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

bool create_fft_arrays(fft_arrays* arrays, size_t n) {
  // FFTW sets its planner up once a process, on the first plan (about
  // 0.7 ms, the most of a small correlation); like the arrays' pages that
  // belongs to the set-up, while planning the transform itself is part of
  // the correlation.
  fftw_complex one[2];
  fftw_destroy_plan(fftw_plan_dft_1d(1, one, one + 1, FFTW_FORWARD, FFTW_ESTIMATE));
  const size_t length = fast_transform_length(n);
  arrays->length = length;
  arrays->out = create_fftw_complex(length);
  arrays->tmp1 = create_fftw_complex(length);
  arrays->tmp2 = create_fftw_complex(length);
  if (arrays->out != nullptr && arrays->tmp1 != nullptr && arrays->tmp2 != nullptr) return true;
  free_fft_arrays(arrays);
  return false;
}

void free_fft_arrays(fft_arrays* arrays) {
  for (fftw_complex** array : {&arrays->out, &arrays->tmp1, &arrays->tmp2}) {
    if (*array != nullptr) fftw_free(*array);
    *array = nullptr;
  }
  arrays->length = 0;
}

// One forward plan does all three transforms: the spectra go straight into
// tmp1 and tmp2, and the backward transform is the forward one of the
// conjugate, conjugated (FFTW_ESTIMATE planning leaves the arrays alone, so
// the plan is made before the input is filled). The transforms run at the
// fast length L; with both sequences zero-extended to L >= 2m - 1 points
// the circular correlation still equals the linear one, and its lags are
// then moved to the places and the scale of 2m - 1 bins.
void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays) {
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
