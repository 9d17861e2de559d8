// SPDX-License-Identifier: GPL-2.0-or-later
#include "math_algorithm.h"

#include <cstdint>
#include <cstdlib>

#include "progress.h"
#include "xcorr_int.h"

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
//
// For speed, blocks of neighbouring lags run side by side in one pass over
// the data: lane j of a block holds lag m0 + j, and at each k every lane
// adds its own term to its own running value, in registers. A lane's terms
// start at its own low end, so each block first adds the few terms that
// only some lanes have (scalar), then the range all lanes share (in lanes),
// then the few terms at the high end that only some lanes have.
namespace {

// The terms k = from .. to - 1 of lag m, added to (re, im) in order.
inline void add_terms(const double* ar, const double* ai, const double* br, const double* bi,
                      ptrdiff_t m, ptrdiff_t from, ptrdiff_t to, double* re, double* im) {
  double r = *re;
  double i = *im;
  for (ptrdiff_t k = from; k < to; ++k) {
    r += (ar[k + m] * br[k] + ai[k + m] * bi[k]);
    i += (ai[k + m] * br[k] - ar[k + m] * bi[k]);
  }
  *re = r;
  *im = i;
}

// Lanes of doubles: four in a vector (AVX2's registers) on x86-64; on the
// board, whose VFP unit has no double-precision vectors, one lane per
// running value, so that the blocks give it independent accumulators in
// plain registers. Vectors per block: as many running values as there are
// registers for them beside the operands (16 vector registers with AVX2,
// 16 double registers in VFPv3-D16).
#if defined(__arm__)
constexpr ptrdiff_t kLanes = 1;
constexpr ptrdiff_t kVectors = 2;
typedef double lanes;
#define BROADCAST(v, x) ((v) = (x))
#define LOAD_LANES(v, p) ((v) = *(p))
#else
constexpr ptrdiff_t kLanes = 4;
constexpr ptrdiff_t kVectors = 4;
typedef double lanes __attribute__((vector_size(8 * kLanes)));
#define BROADCAST(v, x)                                            \
  do {                                                             \
    for (ptrdiff_t lane = 0; lane < kLanes; ++lane) (v)[lane] = x; \
  } while (0)
// An unaligned load of one vector of lanes.
#define LOAD_LANES(v, p) __builtin_memcpy(&(v), (p), sizeof(lanes))
#endif
constexpr ptrdiff_t kBlock = kLanes * kVectors;  // lags per block

// Lags m0 .. m0 + kBlock - 1, all within -(n-1) .. n-1, whose shared range
// of k is not empty.
template <bool kInRegisters>
__attribute__((always_inline)) inline void lag_block(const double* ar, const double* ai,
                                                     const double* br, const double* bi,
                                                     ptrdiff_t n, ptrdiff_t m0, double* out_re,
                                                     double* out_im) {
  // Lane j runs k from max(0, -(m0 + j)) to min(n, n - (m0 + j)).
  const ptrdiff_t shared_low = m0 < 0 ? -m0 : 0;
  const ptrdiff_t last = m0 + kBlock - 1;
  const ptrdiff_t shared_high = last < 0 ? n : n - last;
  alignas(32) double re[kBlock];
  alignas(32) double im[kBlock];
  for (ptrdiff_t j = 0; j < kBlock; ++j) {
    const ptrdiff_t m = m0 + j;
    re[j] = 0.0;
    im[j] = 0.0;
    add_terms(ar, ai, br, bi, m, m < 0 ? -m : 0, shared_low, &re[j], &im[j]);
  }
  lanes acc_re[kVectors];
  lanes acc_im[kVectors];
#pragma GCC unroll 8
  for (ptrdiff_t v = 0; v < kVectors; ++v) {
    LOAD_LANES(acc_re[v], &re[kLanes * v]);
    LOAD_LANES(acc_im[v], &im[kLanes * v]);
  }
  for (ptrdiff_t k = shared_low; k < shared_high; ++k) {
    lanes b_re, b_im;
    BROADCAST(b_re, br[k]);
    BROADCAST(b_im, bi[k]);
#pragma GCC unroll 8
    for (ptrdiff_t v = 0; v < kVectors; ++v) {
      lanes x_re, x_im;
      // Lane j of vector v reads a[m0 + k + kLanes * v + j], inside the array.
      LOAD_LANES(x_re, ar + (m0 + k + kLanes * v));
      LOAD_LANES(x_im, ai + (m0 + k + kLanes * v));
#if !defined(__clang__)
      if constexpr (kInRegisters) {
        // Each loaded vector serves two products: load it once (GCC would
        // load it again for the second; clang needs no such hint).
        asm("" : "+x"(x_re), "+x"(x_im));
      }
#endif
      acc_re[v] += (x_re * b_re + x_im * b_im);
      acc_im[v] += (x_im * b_re - x_re * b_im);
    }
  }
#pragma GCC unroll 8
  for (ptrdiff_t v = 0; v < kVectors; ++v) {
    __builtin_memcpy(&re[kLanes * v], &acc_re[v], sizeof(lanes));
    __builtin_memcpy(&im[kLanes * v], &acc_im[v], sizeof(lanes));
  }
  for (ptrdiff_t j = 0; j < kBlock; ++j) {
    const ptrdiff_t m = m0 + j;
    add_terms(ar, ai, br, bi, m, shared_high, m < 0 ? n : n - m, &re[j], &im[j]);
    out_re[m + n - 1] = re[j];
    out_im[m + n - 1] = im[j];
  }
}

// The lag loop.
template <bool kInRegisters>
__attribute__((always_inline)) inline void all_lags(const double* ar, const double* ai,
                                                    const double* br, const double* bi,
                                                    ptrdiff_t n, double* out_re,
                                                    double* out_im) {
  ptrdiff_t m = -(n - 1);
  // A block needs every lane within range and a shared range of k: the
  // lanes' ranges overlap unless the block reaches close to either end.
  for (; m + kBlock - 1 <= n - 1; m += kBlock) {
    const ptrdiff_t last = m + kBlock - 1;
    const ptrdiff_t shared_low = m < 0 ? -m : 0;
    const ptrdiff_t shared_high = last < 0 ? n : n - last;
    if (shared_low >= shared_high) break;
    lag_block<kInRegisters>(ar, ai, br, bi, n, m, out_re, out_im);
    progress_update(static_cast<size_t>(m + kBlock + n - 1));
  }
  for (; m <= n - 1; ++m) {
    double re = 0.0;
    double im = 0.0;
    add_terms(ar, ai, br, bi, m, m < 0 ? -m : 0, m < 0 ? n : n - m, &re, &im);
    out_re[m + n - 1] = re;
    out_im[m + n - 1] = im;
  }
}

typedef void lags_fn(const double*, const double*, const double*, const double*, ptrdiff_t,
                     double*, double*);

void all_lags_portable(const double* ar, const double* ai, const double* br, const double* bi,
                       ptrdiff_t n, double* out_re, double* out_im) {
  all_lags<false>(ar, ai, br, bi, n, out_re, out_im);
}

// The processor's best lag loop, chosen once: AVX2 where it has it.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void all_lags_avx2(const double* ar, const double* ai,
                                                   const double* br, const double* bi,
                                                   ptrdiff_t n, double* out_re, double* out_im) {
  all_lags<true>(ar, ai, br, bi, n, out_re, out_im);
}

lags_fn* choose_lags() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? all_lags_avx2 : all_lags_portable;
}
#else
lags_fn* choose_lags() { return all_lags_portable; }
#endif

}  // namespace

void xcorr(cplxarr_double* a, cplxarr_double* b, cplxarr_double* corr) {
  const size_t count = a->size;
  if (b->size != count) return;
  if (corr->size != 2 * count - 1) return;
  progress_begin(corr->size);
  // Integer inputs take the integer kernels (xcorr_int.cc).
  if (!xcorr_on_integers(a->real, a->imag, b->real, b->imag, static_cast<ptrdiff_t>(count), corr->real,
                         corr->imag)) {
    static lags_fn* const lags = choose_lags();
    lags(a->real, a->imag, b->real, b->imag, static_cast<ptrdiff_t>(count), corr->real, corr->imag);
  }
  progress_end();
}
