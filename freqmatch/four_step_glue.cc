// SPDX-License-Identifier: GPL-2.0-or-later
// The four-step transform's loops for each target: the same source twice,
// the second time for AVX2 (chosen at run time, see fft_correlation.cc).
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "four_step.h"

namespace {
namespace portable {
#include "four_step_kernels.h"
}  // namespace portable
}  // namespace

const four_step::glue four_step::portable_glue = {portable::gather, portable::twiddle_store,
                                                  portable::product, portable::twiddle_gather,
                                                  portable::scatter};

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace avx2 {
#include "four_step_kernels.h"

// The loops that carry the arithmetic, two complex values a register, the
// same operations as above: x * w is addsub(x * w.re, swapped x * w.im),
// and x * conj(w) the same with the second product negated.
inline __m256d cmul(__m256d x, __m256d w) {
  const __m256d swapped = _mm256_permute_pd(x, 0x5);
  return _mm256_addsub_pd(_mm256_mul_pd(x, _mm256_movedup_pd(w)),
                          _mm256_mul_pd(swapped, _mm256_permute_pd(w, 0xF)));
}

inline __m256d cmul_conj(__m256d x, __m256d w) {
  const __m256d swapped = _mm256_permute_pd(x, 0x5);
  const __m256d cross = _mm256_mul_pd(swapped, _mm256_permute_pd(w, 0xF));
  return _mm256_addsub_pd(_mm256_mul_pd(x, _mm256_movedup_pd(w)), _mm256_xor_pd(cross, _mm256_set1_pd(-0.0)));
}

// The twiddles of columns i and i + 1 at row k (i even: 32-byte aligned).
inline __m256d twiddle_pair(const four_step::block_twiddles* w, size_t i, size_t k) {
  constexpr size_t B = four_step::kBlock;
  const __m256d fine = _mm256_load_pd(w->fine + 2 * ((k & ((size_t{1} << four_step::kFineBits) - 1)) * B + i));
  return cmul(fine, _mm256_load_pd(w->coarse + 2 * ((k >> four_step::kFineBits) * B + i)));
}

void gather_simd(const int16_t* re, const int16_t* im, size_t m, const four_step::layout* lay, size_t r,
                 double* block) {
  constexpr size_t B = four_step::kBlock;
  const size_t rows = lay->rows, cols = lay->cols, ld = lay->column_stride;
  static_assert(B % 8 == 0, "128-bit loads of a row's part");
  size_t c = 0;
  constexpr size_t kAhead = 24;  // rows, as in twiddle_gather_simd
  for (; c < cols && c * rows + r + B <= m; ++c) {
    const size_t at = c * rows + r;
    if (at + kAhead * rows + B <= m) {
      _mm_prefetch(reinterpret_cast<const char*>(re + at + kAhead * rows), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(im + at + kAhead * rows), _MM_HINT_T1);
    }
    for (size_t g = 0; g < B; g += 8)
    for (size_t half = 0; half < 2; ++half) {
      const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(re + at + g));
      const __m128i vi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(im + at + g));
      const __m128i r4 = half == 0 ? vr : _mm_unpackhi_epi64(vr, vr);
      const __m128i i4 = half == 0 ? vi : _mm_unpackhi_epi64(vi, vi);
      const __m256d dr = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(r4));
      const __m256d di = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(i4));
      const __m256d lo = _mm256_unpacklo_pd(dr, di);  // r0 i0 r2 i2
      const __m256d hi = _mm256_unpackhi_pd(dr, di);  // r1 i1 r3 i3
      double* d = block + 2 * ((g + 4 * half) * ld + c);
      _mm_storeu_pd(d, _mm256_castpd256_pd128(lo));
      _mm_storeu_pd(d + 2 * ld, _mm256_castpd256_pd128(hi));
      _mm_storeu_pd(d + 4 * ld, _mm256_extractf128_pd(lo, 1));
      _mm_storeu_pd(d + 6 * ld, _mm256_extractf128_pd(hi, 1));
    }
  }
  // The row the samples end in.
  for (; c < cols && c * rows < m; ++c) {
    const size_t at = c * rows + r;
    for (size_t i = 0; i < B; ++i) {
      double* d = block + 2 * (i * ld + c);
      d[0] = at + i < m ? re[at + i] : 0.0;
      d[1] = at + i < m ? im[at + i] : 0.0;
    }
  }
}

// An aligned store of two values, past the caches or into them.
template <bool kStream>
inline void store(double* to, __m256d x) {
  if (kStream)
    _mm256_stream_pd(to, x);
  else
    _mm256_store_pd(to, x);
}

// The two values of columns i and i + 1 at row k of a block.
inline __m256d column_pair(const double* block, size_t ld, size_t i, size_t k) {
  return _mm256_loadu2_m128d(block + 2 * ((i + 1) * ld + k), block + 2 * (i * ld + k));
}

// The matrices are written in whole cache lines (a row's kBlock values,
// aligned as rows and r are multiples of kBlock) that are not read again
// before the row pass: stored past the caches when they do not fit there.
template <bool kStream>
void twiddle_store_with(const double* block_a, const double* block_b, const four_step::block_twiddles* w,
                        const four_step::layout* lay, size_t r, double* ta, double* tb) {
  constexpr size_t B = four_step::kBlock;
  const size_t ld = lay->column_stride;
  for (size_t k = 0; k < lay->cols; ++k) {
    double* da = ta + 2 * (k * lay->rows + r);
    double* db = tb + 2 * (k * lay->rows + r);
    for (size_t i = 0; i < B; i += 2) {
      const __m256d tw = twiddle_pair(w, i, k);
      store<kStream>(da + 2 * i, cmul(column_pair(block_a, ld, i, k), tw));
      store<kStream>(db + 2 * i, cmul(column_pair(block_b, ld, i, k), tw));
    }
  }
  if (kStream) _mm_sfence();
}

void twiddle_store_simd(const double* block_a, const double* block_b, const four_step::block_twiddles* w,
                        const four_step::layout* lay, size_t r, double* ta, double* tb) {
  (lay->stream ? twiddle_store_with<true> : twiddle_store_with<false>)(block_a, block_b, w, lay, r, ta, tb);
}

void product_simd(const double* a, double* b, size_t count, double scale) {
  const __m256d s = _mm256_set1_pd(scale);
  size_t i = 0;
  for (; i + 2 <= count; i += 2)
    _mm256_storeu_pd(b + 2 * i, _mm256_mul_pd(cmul_conj(_mm256_loadu_pd(a + 2 * i), _mm256_loadu_pd(b + 2 * i)), s));
  product(a + 2 * i, b + 2 * i, count - i, scale);
}

void twiddle_gather_simd(const double* u, const four_step::block_twiddles* w, const four_step::layout* lay,
                         size_t r, double* block) {
  constexpr size_t B = four_step::kBlock;
  // Rows ahead: the stride defeats the processor's prefetchers. The rows lie
  // a power of two apart, so the lines on their way share two sets of the
  // first-level cache; they wait in the second level.
  constexpr size_t kAhead = 24;
  const size_t cols = lay->cols, rs = lay->rows, ld = lay->column_stride;
  for (size_t k = 0; k < cols; ++k) {
    const double* s = u + 2 * (k * rs + r);
    if (k + kAhead < cols) {
      for (size_t line = 0; line < 2 * B; line += 8)
        _mm_prefetch(reinterpret_cast<const char*>(s + 2 * kAhead * rs + line), _MM_HINT_T1);
    }
    for (size_t i = 0; i < B; i += 2) {
      const __m256d x = cmul_conj(_mm256_loadu_pd(s + 2 * i), twiddle_pair(w, i, k));
      double* d = block + 2 * (i * ld + k);
      _mm_storeu_pd(d, _mm256_castpd256_pd128(x));
      _mm_storeu_pd(d + 2 * ld, _mm256_extractf128_pd(x, 1));
    }
  }
}

// The bins are written once and read only by the caller, after the step:
// past the caches when they do not fit there.
void scatter_simd(const double* block, const four_step::layout* lay, size_t r, size_t m, size_t n,
                  double* out) {
  constexpr size_t B = four_step::kBlock;
  const size_t rows = lay->rows, cols = lay->cols, ld = lay->column_stride;
  const size_t length = rows * cols;
  const size_t drop_end = length - n + m;
  for (size_t c = 0; c < cols; ++c) {
    const size_t at = c * rows + r;
    if (at + B <= m || at >= drop_end) {
      double* d = out + 2 * (at < m ? at : at - (length - n));
      const size_t line = reinterpret_cast<uintptr_t>(d) % 64 / 16;  // values into their cache line
      if (lay->stream && line == 0) {
        for (size_t i = 0; i < B; i += 2) _mm256_stream_pd(d + 2 * i, column_pair(block, ld, i, c));
      } else if (lay->stream && line % 2 == 1) {
        // The negative lags lie an odd number of values off (L - n is
        // odd): the whole lines in the middle past the caches, the values
        // on either side into them, where the neighbouring blocks' values
        // complete their lines.
        size_t i = 0;
        for (; i < 4 - line; ++i) _mm_storeu_pd(d + 2 * i, _mm_loadu_pd(block + 2 * (i * ld + c)));
        for (; i + 4 <= B; i += 4) {
          _mm256_stream_pd(d + 2 * i, column_pair(block, ld, i, c));
          _mm256_stream_pd(d + 2 * (i + 2), column_pair(block, ld, i + 2, c));
        }
        for (; i < B; ++i) _mm_storeu_pd(d + 2 * i, _mm_loadu_pd(block + 2 * (i * ld + c)));
      } else {
        for (size_t i = 0; i < B; i += 2) _mm256_storeu_pd(d + 2 * i, column_pair(block, ld, i, c));
      }
    } else {
      for (size_t i = 0; i < B; ++i) {
        const size_t j = at + i;
        if (j >= m && j < drop_end) continue;
        double* d = out + 2 * (j < m ? j : j - (length - n));
        d[0] = block[2 * (i * ld + c)];
        d[1] = block[2 * (i * ld + c) + 1];
      }
    }
  }
  _mm_sfence();
}
}  // namespace avx2
}  // namespace
#pragma GCC pop_options

const four_step::glue four_step::avx2_glue = {avx2::gather_simd, avx2::twiddle_store_simd,
                                              avx2::product_simd, avx2::twiddle_gather_simd,
                                              avx2::scatter_simd};
#endif
