// SPDX-License-Identifier: GPL-2.0-or-later
// The AVX2 integer kernel: vpmaddwd forms one part of eight terms at once
// (two int16 products added into an int32 lane), vpaddd accumulates it.
// Six vectors of lags (48) with their real and imaginary sums take 12 of
// the 16 ymm registers, the two broadcasts of b[k] and a loaded vector the
// rest.
#include <immintrin.h>

#include "xcorr_int.h"

namespace {

constexpr int kVectors = 6;

__attribute__((target("avx2"))) void widen(__m256i x, int64_t* sum) {
  const __m256i lo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(x));
  const __m256i hi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1));
  __m256i* s = reinterpret_cast<__m256i*>(sum);
  _mm256_storeu_si256(s, _mm256_add_epi64(_mm256_loadu_si256(s), lo));
  _mm256_storeu_si256(s + 1, _mm256_add_epi64(_mm256_loadu_si256(s + 1), hi));
}

// sum += madd(x, b), as two instructions in this order into a scratch
// register. Written with intrinsics, GCC 12 forms all twelve products of a
// step first and spills the sums, or adds into the product's register and
// copies it back.
__attribute__((target("avx2"), always_inline)) inline void madd_add(__m256i* sum, __m256i x,
                                                                    __m256i b) {
  __m256i product;
  asm("vpmaddwd %[b], %[x], %[p]\n\tvpaddd %[p], %[s], %[s]"
      : [s] "+x"(*sum), [p] "=&x"(product)
      : [x] "x"(x), [b] "x"(b));
}

__attribute__((target("avx2"))) void block(const int32_t* a, ptrdiff_t m0, int_b_tables b, ptrdiff_t from,
                                           ptrdiff_t to, ptrdiff_t steps, int64_t* sum_re,
                                           int64_t* sum_im) {
  for (ptrdiff_t k0 = from; k0 < to; k0 += steps) {
    const ptrdiff_t k1 = to - k0 <= steps ? to : k0 + steps;
    __m256i re[kVectors], im[kVectors];
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) re[v] = im[v] = _mm256_setzero_si256();
    for (ptrdiff_t k = k0; k < k1; ++k) {
      const __m256i b_re = _mm256_set1_epi32(b.re[k]);
      const __m256i b_im = _mm256_set1_epi32(b.im[k]);
      const __m256i* p = reinterpret_cast<const __m256i*>(a + (m0 + k));
#pragma GCC unroll 16
      for (int v = 0; v < kVectors; ++v) {
        __m256i x = _mm256_loadu_si256(p + v);
        madd_add(&re[v], x, b_re);
        madd_add(&im[v], x, b_im);
      }
    }
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
      widen(re[v], sum_re + 8 * v);
      widen(im[v], sum_im + 8 * v);
    }
  }
}

}  // namespace

const int_kernel kAvx2Kernel = {"avx2", "avx2 split", 8 * kVectors, block, nullptr, 0};
