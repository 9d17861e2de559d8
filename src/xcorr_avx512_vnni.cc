// SPDX-License-Identifier: GPL-2.0-or-later
// The AVX-512 VNNI integer kernel: vpdpwssd on zmm registers forms one
// part of sixteen terms and accumulates it in one instruction. Eight
// vectors of lags (128) with their real and imaginary sums take 16 of the
// 32 zmm registers; the broadcasts of b[k] and the loaded vectors fit
// beside them.
#include <immintrin.h>

#include "xcorr_int.h"

namespace {

constexpr int kVectors = 8;

__attribute__((target("avx512f,avx512vnni"))) void widen(__m512i x, int64_t* sum) {
  // The zero-masked forms: GCC 12 warns about the unmasked ones' undefined
  // pass-through operand.
  const __m512i lo = _mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_extracti64x4_epi64(0xf, x, 0));
  const __m512i hi = _mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_extracti64x4_epi64(0xf, x, 1));
  _mm512_storeu_si512(sum, _mm512_add_epi64(_mm512_loadu_si512(sum), lo));
  _mm512_storeu_si512(sum + 8, _mm512_add_epi64(_mm512_loadu_si512(sum + 8), hi));
}

__attribute__((target("avx512f,avx512vnni"))) void block(const int32_t* a, ptrdiff_t m0, int_b_tables b,
                                                         ptrdiff_t from, ptrdiff_t to,
                                                         ptrdiff_t steps, int64_t* sum_re,
                                                         int64_t* sum_im) {
  for (ptrdiff_t k0 = from; k0 < to; k0 += steps) {
    const ptrdiff_t k1 = to - k0 <= steps ? to : k0 + steps;
    __m512i re[kVectors], im[kVectors];
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) re[v] = im[v] = _mm512_setzero_si512();
    for (ptrdiff_t k = k0; k < k1; ++k) {
      const __m512i b_re = _mm512_set1_epi32(b.re[k]);
      const __m512i b_im = _mm512_set1_epi32(b.im[k]);
      const int32_t* p = a + (m0 + k);
#pragma GCC unroll 16
      for (int v = 0; v < kVectors; ++v) {
        __m512i x = _mm512_loadu_si512(p + 16 * v);
        asm("" : "+v"(x));  // one load for both products
        re[v] = _mm512_dpwssd_epi32(re[v], x, b_re);
        im[v] = _mm512_dpwssd_epi32(im[v], x, b_im);
        asm("" : "+v"(re[v]), "+v"(im[v]));  // in order: no spills
      }
    }
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
      widen(re[v], sum_re + 16 * v);
      widen(im[v], sum_im + 16 * v);
    }
  }
}

}  // namespace

const int_kernel kAvx512VnniKernel = {"avx512-vnni", "avx512-vnni split", 16 * kVectors, block};
