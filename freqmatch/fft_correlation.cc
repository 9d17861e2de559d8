#include "fft_correlation.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

namespace {

fftw_complex* create_fftw_complex(size_t count) {
  if (count > static_cast<size_t>(INT_MAX) || count > SIZE_MAX / sizeof(fftw_complex)) return nullptr;
  return static_cast<fftw_complex*>(fftw_malloc(count * sizeof(fftw_complex)));
}

// The sequence's samples as exact doubles, then zeros up to `n` bins.
void fill_input(fftw_complex* in, const cplxarr_int16* seq, size_t m, size_t n) {
  for (size_t i = 0; i < m; ++i) {
    in[i][0] = static_cast<double>(seq->real[i]);
    in[i][1] = static_cast<double>(seq->imag[i]);
  }
  for (size_t i = m; i < n; ++i) {
    in[i][0] = 0.0;
    in[i][1] = 0.0;
  }
}

void copy_bins(fftw_complex* dst, const fftw_complex* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i][0] = src[i][0];
    dst[i][1] = src[i][1];
  }
}

}  // namespace

bool create_fft_arrays(fft_arrays* arrays, size_t n) {
  arrays->in = create_fftw_complex(n);
  arrays->out = create_fftw_complex(n);
  arrays->tmp1 = create_fftw_complex(n);
  arrays->tmp2 = create_fftw_complex(n);
  if (arrays->in != nullptr && arrays->out != nullptr && arrays->tmp1 != nullptr &&
      arrays->tmp2 != nullptr)
    return true;
  free_fft_arrays(arrays);
  return false;
}

void free_fft_arrays(fft_arrays* arrays) {
  for (fftw_complex** array : {&arrays->in, &arrays->out, &arrays->tmp1, &arrays->tmp2}) {
    if (*array != nullptr) fftw_free(*array);
    *array = nullptr;
  }
}

// Planning with FFTW_ESTIMATE leaves the arrays alone, so the plans are made
// before the input is filled, and the forward plan serves both sequences.
void fft_xcorr(const cplxarr_int16* a, const cplxarr_int16* b, size_t m, fft_arrays* arrays) {
  fftw_complex* in = arrays->in;
  fftw_complex* out = arrays->out;
  fftw_complex* tmp1 = arrays->tmp1;
  fftw_complex* tmp2 = arrays->tmp2;
  const size_t n = 2 * m - 1;
  const int length = static_cast<int>(n);
  fftw_plan p = fftw_plan_dft_1d(length, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  fill_input(in, a, m, n);
  fftw_execute(p);
  copy_bins(tmp1, out, n);
  fill_input(in, b, m, n);
  fftw_execute(p);
  copy_bins(tmp2, out, n);
  fftw_destroy_plan(p);
  p = fftw_plan_dft_1d(length, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
  for (size_t i = 0; i < n; ++i) {
    in[i][0] = tmp1[i][0] * tmp2[i][0] + tmp1[i][1] * tmp2[i][1];
    in[i][1] = tmp1[i][1] * tmp2[i][0] - tmp1[i][0] * tmp2[i][1];
  }
  fftw_execute(p);
  fftw_destroy_plan(p);
}
