// SPDX-License-Identifier: GPL-2.0-or-later
// The AVX-512 VNNI integer kernel: vpdpwssd on zmm registers forms one
// part of sixteen terms and accumulates it in one instruction. Eight
// vectors of lags (128) with their real and imaginary sums take 16 of the
// 32 zmm registers; the broadcasts of b[k] and the loaded vectors fit
// beside them.
#include <immintrin.h>

#include "xcorr_int.h"

namespace {

constexpr int kVectors = 12;

__attribute__((target("avx512f,avx512vnni"))) void widen(__m512i x, int64_t* sum) {
  // The zero-masked forms: GCC 12 warns about the unmasked ones' undefined
  // pass-through operand.
  const __m512i lo = _mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_extracti64x4_epi64(0xf, x, 0));
  const __m512i hi = _mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_extracti64x4_epi64(0xf, x, 1));
  _mm512_storeu_si512(sum, _mm512_add_epi64(_mm512_loadu_si512(sum), lo));
  _mm512_storeu_si512(sum + 8, _mm512_add_epi64(_mm512_loadu_si512(sum + 8), hi));
}

// One step, k: each vector loads its samples and adds its two parts.
// Written with intrinsics or one asm a product, GCC 12 copies the sums it
// keeps in zmm16-zmm31 through a low register at each use, one move per
// product; asm statements with the sums as operands keep each where it is.
#define STEP_VECTOR(v, offset)                      \
  "vmovdqu64 " #offset "(%[p]), %%zmm31\n\t"       \
  "vpdpwssd %[b_re], %%zmm31, %[re" #v "]\n\t"     \
  "vpdpwssd %[b_im], %%zmm31, %[im" #v "]\n\t"
#define SUMS(v) [re##v] "+v"(re[v]), [im##v] "+v"(im[v])

// Six vectors from `first` on (an asm statement takes at most 30 operands,
// each sum counting twice).
__attribute__((target("avx512f,avx512vnni"), always_inline)) inline void six(
    __m512i* re, __m512i* im, const int32_t* p, __m512i b_re, __m512i b_im) {
  asm(STEP_VECTOR(0, 0) STEP_VECTOR(1, 64) STEP_VECTOR(2, 128) STEP_VECTOR(3, 192)
          STEP_VECTOR(4, 256) STEP_VECTOR(5, 320)
      : SUMS(0), SUMS(1), SUMS(2), SUMS(3), SUMS(4), SUMS(5)
      : [p] "r"(p), [b_re] "v"(b_re), [b_im] "v"(b_im),
        "m"(*reinterpret_cast<const char(*)[384]>(p))
      : "xmm31");
}

__attribute__((target("avx512f,avx512vnni"), always_inline)) inline void step(
    __m512i* re, __m512i* im, const int32_t* p, __m512i b_re, __m512i b_im) {
  static_assert(kVectors == 12);
  six(re, im, p, b_re, b_im);
  six(re + 6, im + 6, p + 96, b_re, b_im);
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
      step(re, im, a + (m0 + k), b_re, b_im);
    }
#pragma GCC unroll 16
    for (int v = 0; v < kVectors; ++v) {
      widen(re[v], sum_re + 16 * v);
      widen(im[v], sum_im + 16 * v);
    }
  }
}

// The split pass: three vectors a statement, each loaded once for the
// four sums (h and l, real and imaginary).
#define SPLIT_VECTOR(v, offset)                         \
  "vmovdqu64 " #offset "(%[p]), %%zmm31\n\t"           \
  "vpdpwssd %[h_re], %%zmm31, %[hr" #v "]\n\t"         \
  "vpdpwssd %[h_im], %%zmm31, %[hi" #v "]\n\t"         \
  "vpdpwssd %[l_re], %%zmm31, %[lr" #v "]\n\t"         \
  "vpdpwssd %[l_im], %%zmm31, %[li" #v "]\n\t"
#define SPLIT_SUMS(v) \
  [hr##v] "+v"(hr[v]), [hi##v] "+v"(hi[v]), [lr##v] "+v"(lr[v]), [li##v] "+v"(li[v])

constexpr int kSplitVectors = 6;

__attribute__((target("avx512f,avx512vnni"), always_inline)) inline void split_three(
    __m512i* hr, __m512i* hi, __m512i* lr, __m512i* li, const int32_t* p, const __m512i* b) {
  asm(SPLIT_VECTOR(0, 0) SPLIT_VECTOR(1, 64) SPLIT_VECTOR(2, 128)
      : SPLIT_SUMS(0), SPLIT_SUMS(1), SPLIT_SUMS(2)
      : [p] "r"(p), [h_re] "v"(b[0]), [h_im] "v"(b[1]), [l_re] "v"(b[2]), [l_im] "v"(b[3]),
        "m"(*reinterpret_cast<const char(*)[192]>(p))
      : "xmm31");
}

__attribute__((target("avx512f,avx512vnni"))) void split_block(
    const int32_t* a, ptrdiff_t m0, int_b_tables high, int_b_tables low, ptrdiff_t from,
    ptrdiff_t to, ptrdiff_t steps, int64_t (*sums)[kMaxLanes]) {
  static_assert(kSplitVectors == 6);
  for (ptrdiff_t k0 = from; k0 < to; k0 += steps) {
    const ptrdiff_t k1 = to - k0 <= steps ? to : k0 + steps;
    __m512i s[4][kSplitVectors];
#pragma GCC unroll 32
    for (int v = 0; v < kSplitVectors; ++v)
      s[0][v] = s[1][v] = s[2][v] = s[3][v] = _mm512_setzero_si512();
    for (ptrdiff_t k = k0; k < k1; ++k) {
      const __m512i b[4] = {_mm512_set1_epi32(high.re[k]), _mm512_set1_epi32(high.im[k]),
                            _mm512_set1_epi32(low.re[k]), _mm512_set1_epi32(low.im[k])};
      const int32_t* p = a + (m0 + k);
      split_three(s[0], s[1], s[2], s[3], p, b);
      split_three(s[0] + 3, s[1] + 3, s[2] + 3, s[3] + 3, p + 48, b);
    }
#pragma GCC unroll 32
    for (int v = 0; v < kSplitVectors; ++v)
      for (int part = 0; part < 4; ++part) widen(s[part][v], sums[part] + 16 * v);
  }
}

}  // namespace

const int_kernel kAvx512VnniKernel = {"avx512-vnni", "avx512-vnni split", 16 * kVectors, block,
                                      split_block, 16 * kSplitVectors};
