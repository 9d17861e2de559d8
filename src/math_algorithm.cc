#include "math_algorithm.h"

#include <cstdint>
#include <cstdlib>

namespace {

// One allocator for the three record types. A count whose byte size does not
// fit size_t is refused like a failed allocation. Elements are at least two
// bytes wide, so every accepted count also fits the signed range in which
// xcorr runs its lags.
template <typename T>
void create_split(T** real, T** imag, size_t* out_size, size_t size) {
  static_assert(sizeof(T) >= 2);
  T* re = nullptr;
  T* im = nullptr;
  if (size <= SIZE_MAX / sizeof(T)) {
    re = static_cast<T*>(std::malloc(size * sizeof(T)));
    im = static_cast<T*>(std::malloc(size * sizeof(T)));
  }
  if (re == nullptr || im == nullptr) {
    std::free(re);
    std::free(im);
    *real = nullptr;
    *imag = nullptr;
    *out_size = 0;
    return;
  }
  *real = re;
  *imag = im;
  *out_size = size;
}

}  // namespace

void create_cplx_arr16(cplxarr_int16* arr, size_t size) {
  create_split(&arr->real, &arr->imag, &arr->size, size);
}

void create_cplx_arr(cplxarr_int* arr, size_t size) {
  create_split(&arr->real, &arr->imag, &arr->size, size);
}

void create_cplx_arr_double(cplxarr_double* arr, size_t size) {
  create_split(&arr->real, &arr->imag, &arr->size, size);
}

// Each cell sums its terms in ascending k; each term is formed on its own
// (two products, then their sum or difference) before it is added, so the
// result is the same bit for bit on every platform (no fused multiply-add).
void xcorr(cplxarr_double* a, cplxarr_double* b, cplxarr_double* corr) {
  const size_t count = a->size;
  if (b->size != count) return;
  if (corr->size != 2 * count - 1) return;
  const ptrdiff_t n = static_cast<ptrdiff_t>(count);
  const double* ar = a->real;
  const double* ai = a->imag;
  const double* br = b->real;
  const double* bi = b->imag;
  for (ptrdiff_t m = -(n - 1); m <= n - 1; ++m) {
    const ptrdiff_t low = m < 0 ? -m : 0;
    const ptrdiff_t high = m < 0 ? n : n - m;
    double re = 0.0;
    double im = 0.0;
    for (ptrdiff_t k = low; k < high; ++k) {
      re += (ar[k + m] * br[k] + ai[k + m] * bi[k]);
      im += (ai[k + m] * br[k] - ar[k + m] * bi[k]);
    }
    corr->real[m + n - 1] = re;
    corr->imag[m + n - 1] = im;
  }
}
