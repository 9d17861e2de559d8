// SPDX-License-Identifier: GPL-2.0-or-later
// The four-step transform's loops for each target: the same source twice,
// the second time for AVX2 (chosen at run time, see fft_correlation.cc),
// and the AVX2 glue's column transforms of its own. That part is compiled
// for FMA too (the glue is chosen only where the processor has both); the
// loops shared with the portable glue are not, so that no fused
// multiply-add reaches them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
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
                                                  portable::scatter, nullptr, nullptr};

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

// Row c of a transformed block, samples r + i + R c (i < kBlock) of the
// circular correlation as pairs of values 2j, 2j + 1, to their bins:
// samples below m keep their place, the top n - m of the L (the negative
// lags) follow them, the rest are dropped. The bins are written once and
// read only by the caller, after the step: past the caches when they do
// not fit there.
inline void store_bins(const __m256d* pair, const four_step::layout* lay, size_t r, size_t c, size_t m, size_t n,
                       double* out) {
  constexpr size_t B = four_step::kBlock;
  auto value = [pair](size_t i) {
    return i % 2 == 0 ? _mm256_castpd256_pd128(pair[i / 2]) : _mm256_extractf128_pd(pair[i / 2], 1);
  };
  const size_t length = lay->rows * lay->cols;
  const size_t drop_end = length - n + m;
  const size_t at = c * lay->rows + r;
  if (at + B <= m || at >= drop_end) {
    double* d = out + 2 * (at < m ? at : at - (length - n));
    const size_t line = reinterpret_cast<uintptr_t>(d) % 64 / 16;  // values into their cache line
    if (lay->stream && line == 0) {
      for (size_t j = 0; j < B / 2; ++j) _mm256_stream_pd(d + 4 * j, pair[j]);
    } else if (lay->stream && line % 2 == 1) {
      // The negative lags lie an odd number of values off (L - n is odd):
      // the whole lines in the middle past the caches, the values on
      // either side into them, where the neighbouring blocks' values
      // complete their lines. Values i, i + 1 for odd i are the upper one
      // of a pair and the lower of the next.
      size_t i = 0;
      for (; i < 4 - line; ++i) _mm_storeu_pd(d + 2 * i, value(i));
      for (; i + 4 <= B; i += 4) {
        _mm256_stream_pd(d + 2 * i, _mm256_permute2f128_pd(pair[i / 2], pair[i / 2 + 1], 0x21));
        _mm256_stream_pd(d + 2 * i + 4, _mm256_permute2f128_pd(pair[i / 2 + 1], pair[i / 2 + 2], 0x21));
      }
      for (; i < B; ++i) _mm_storeu_pd(d + 2 * i, value(i));
    } else {
      for (size_t j = 0; j < B / 2; ++j) _mm256_storeu_pd(d + 4 * j, pair[j]);
    }
  } else {
    for (size_t i = 0; i < B; ++i) {
      const size_t j = at + i;
      if (j >= m && j < drop_end) continue;
      _mm_storeu_pd(out + 2 * (j < m ? j : j - (length - n)), value(i));
    }
  }
}

void scatter_simd(const double* block, const four_step::layout* lay, size_t r, size_t m, size_t n,
                  double* out) {
  constexpr size_t B = four_step::kBlock;
  for (size_t c = 0; c < lay->cols; ++c) {
    __m256d pair[B / 2];
    for (size_t j = 0; j < B / 2; ++j) pair[j] = column_pair(block, lay->column_stride, 2 * j, c);
    store_bins(pair, lay, r, c, m, n, out);
  }
  _mm_sfence();
}

// Our own column transforms use fused multiply-adds: compiled for FMA
// too, apart from the loops above, which keep the portable glue's bits.
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,fma")

// The same products with fused multiply-adds, for our own column
// transforms only (the loops around FFTW's keep the portable glue's bits).
inline __m256d cmul_fused(__m256d x, __m256d w) {
  const __m256d swapped = _mm256_permute_pd(x, 0x5);
  return _mm256_fmaddsub_pd(x, _mm256_movedup_pd(w), _mm256_mul_pd(swapped, _mm256_permute_pd(w, 0xF)));
}

inline __m256d cmul_conj_fused(__m256d x, __m256d w) {
  const __m256d swapped = _mm256_permute_pd(x, 0x5);
  return _mm256_fmsubadd_pd(x, _mm256_movedup_pd(w), _mm256_mul_pd(swapped, _mm256_permute_pd(w, 0xF)));
}

inline __m256d twiddle_pair_fused(const four_step::block_twiddles* w, size_t i, size_t k) {
  constexpr size_t B = four_step::kBlock;
  const __m256d fine = _mm256_load_pd(w->fine + 2 * ((k & ((size_t{1} << four_step::kFineBits) - 1)) * B + i));
  return cmul_fused(fine, _mm256_load_pd(w->coarse + 2 * ((k >> four_step::kFineBits) * B + i)));
}

// Our own column transforms: a radix-4 Stockham transform (radix 2 for the
// last pass of an odd power of two) on rows of kBlock columns, kept as
// kBlock real parts and then kBlock imaginary parts, four registers each.
// Each pass reads rows C/4 apart and writes them in order, so the result
// comes out in natural order without a reordering pass; the roots of unity
// are the same for every column of a row and are broadcast.
constexpr size_t kRow = 2 * four_step::kBlock;  // doubles a row

struct roots3 {
  __m256d r1, i1, r2, i2, r3, i3;
};

// W^p, W^2p, W^3p of the pass; their conjugates backward.
template <bool kBack>
inline roots3 roots_of(const double* roots, size_t p1, size_t p2, size_t p3) {
  const __m256d sign = _mm256_set1_pd(kBack ? -0.0 : 0.0);
  return {_mm256_broadcast_sd(roots + 2 * p1), _mm256_xor_pd(_mm256_broadcast_sd(roots + 2 * p1 + 1), sign),
          _mm256_broadcast_sd(roots + 2 * p2), _mm256_xor_pd(_mm256_broadcast_sd(roots + 2 * p2 + 1), sign),
          _mm256_broadcast_sd(roots + 2 * p3), _mm256_xor_pd(_mm256_broadcast_sd(roots + 2 * p3 + 1), sign)};
}

// x times w (or x itself without twiddles) to a block row: re at `to`,
// im a block further.
template <bool kTwiddle>
inline void store_rotated(double* to, __m256d xr, __m256d xi, __m256d wr, __m256d wi) {
  constexpr size_t B = four_step::kBlock;
  if (kTwiddle) {
    _mm256_store_pd(to, _mm256_fmsub_pd(xr, wr, _mm256_mul_pd(xi, wi)));
    _mm256_store_pd(to + B, _mm256_fmadd_pd(xr, wi, _mm256_mul_pd(xi, wr)));
  } else {
    _mm256_store_pd(to, xr);
    _mm256_store_pd(to + B, xi);
  }
}

// One radix-4 butterfly on four values of each of four columns (a, b, c,
// d: re, im), its outputs times 1, W^p, W^2p, W^3p to y0 .. y3.
template <bool kBack, bool kTwiddle>
inline void butterfly4(__m256d ar, __m256d ai, __m256d br, __m256d bi, __m256d cr, __m256d ci, __m256d dr,
                       __m256d di, const roots3& w, double* y0, double* y1, double* y2, double* y3) {
  constexpr size_t B = four_step::kBlock;
  const __m256d apcr = _mm256_add_pd(ar, cr), apci = _mm256_add_pd(ai, ci);
  const __m256d amcr = _mm256_sub_pd(ar, cr), amci = _mm256_sub_pd(ai, ci);
  const __m256d bpdr = _mm256_add_pd(br, dr), bpdi = _mm256_add_pd(bi, di);
  const __m256d bmdr = _mm256_sub_pd(br, dr), bmdi = _mm256_sub_pd(bi, di);
  _mm256_store_pd(y0, _mm256_add_pd(apcr, bpdr));
  _mm256_store_pd(y0 + B, _mm256_add_pd(apci, bpdi));
  store_rotated<kTwiddle>(y2, _mm256_sub_pd(apcr, bpdr), _mm256_sub_pd(apci, bpdi), w.r2, w.i2);
  // Forward X1 = (a - c) - i (b - d), X3 = (a - c) + i (b - d); backward
  // the other way round.
  const __m256d pr = _mm256_add_pd(amcr, bmdi), pi = _mm256_sub_pd(amci, bmdr);  // (a - c) - i (b - d)
  const __m256d qr = _mm256_sub_pd(amcr, bmdi), qi = _mm256_add_pd(amci, bmdr);  // (a - c) + i (b - d)
  store_rotated<kTwiddle>(y1, kBack ? qr : pr, kBack ? qi : pi, w.r1, w.i1);
  store_rotated<kTwiddle>(y3, kBack ? pr : qr, kBack ? pi : qi, w.r3, w.i3);
}

// The butterflies of one p of a radix-4 pass: s rows from each quarter.
template <bool kBack, bool kTwiddle>
inline void pass4_at(const double* x, double* y, size_t q4, size_t s, size_t p, const roots3& w) {
  constexpr size_t B = four_step::kBlock;
  for (size_t q = 0; q < s; ++q) {
    const double* a = x + kRow * (q + s * p);
    const double* b = a + kRow * s * q4;
    const double* c = b + kRow * s * q4;
    const double* d = c + kRow * s * q4;
    double* y0 = y + kRow * (q + s * 4 * p);
    for (size_t g = 0; g < B; g += 4) {
      auto re = [g](const double* row) { return _mm256_load_pd(row + g); };
      auto im = [g](const double* row) { return _mm256_load_pd(row + B + g); };
      butterfly4<kBack, kTwiddle>(re(a), im(a), re(b), im(b), re(c), im(c), re(d), im(d), w, y0 + g,
                                  y0 + kRow * s + g, y0 + 2 * kRow * s + g, y0 + 3 * kRow * s + g);
    }
  }
}

// A radix-4 pass of a transform of `len` points at stride `s` (rows), x to y.
template <bool kBack>
void pass4(const double* x, double* y, size_t len, size_t s, const double* roots) {
  const size_t q4 = len / 4;
  pass4_at<kBack, false>(x, y, q4, s, 0, roots_of<kBack>(roots, 0, 0, 0));
  for (size_t p = 1; p < q4; ++p)
    pass4_at<kBack, true>(x, y, q4, s, p, roots_of<kBack>(roots, p * s, 2 * p * s, 3 * p * s));
}

// The last pass of an odd power of two: radix 2, no roots.
void pass2(const double* x, double* y, size_t s) {
  for (size_t q = 0; q < s; ++q)
    for (size_t g = 0; g < kRow; g += 4) {
      const __m256d a = _mm256_load_pd(x + kRow * q + g), b = _mm256_load_pd(x + kRow * (q + s) + g);
      _mm256_store_pd(y + kRow * q + g, _mm256_add_pd(a, b));
      _mm256_store_pd(y + kRow * (q + s) + g, _mm256_sub_pd(a, b));
    }
}

// The passes after the first, which has put its output in x; where the
// result lies.
template <bool kBack>
double* later_passes(double* x, double* y, size_t len, const double* roots) {
  size_t s = 4;
  for (size_t rest = len / 4; rest >= 4; rest /= 4, s *= 4) {
    pass4<kBack>(x, y, rest, s, roots);
    std::swap(x, y);
  }
  if (s < len) {
    pass2(x, y, s);
    std::swap(x, y);
  }
  return x;
}

// Row c's kBlock samples from column r on, as doubles, re then im; zeros
// past the m samples.
inline void load_samples(const int16_t* re, const int16_t* im, size_t m, size_t at, double* row) {
  constexpr size_t B = four_step::kBlock;
  if (at + B <= m) {
    for (size_t g = 0; g < B; g += 4) {
      _mm256_store_pd(row + g, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(re + at + g)))));
      _mm256_store_pd(row + B + g, _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(im + at + g)))));
    }
  } else {
    for (size_t i = 0; i < B; ++i) {
      row[i] = at + i < m ? re[at + i] : 0.0;
      row[B + i] = at + i < m ? im[at + i] : 0.0;
    }
  }
}

// The samples of columns r .. r + kBlock - 1 as rows, in one tight sweep
// (as gather_simd: one that also did the first pass's arithmetic waited
// on the loads); the rows past the samples are not written.
void gather_rows(const int16_t* re, const int16_t* im, size_t m, const four_step::layout* lay, size_t r,
                 double* to) {
  constexpr size_t kAhead = 24;  // rows, as in gather_simd
  const size_t rows = lay->rows;
  for (size_t c = 0; c < lay->cols && c * rows + r < m; ++c) {
    const size_t ahead = (c + kAhead) * rows + r;
    if (ahead < m) {
      _mm_prefetch(reinterpret_cast<const char*>(re + ahead), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(im + ahead), _MM_HINT_T1);
    }
    load_samples(re, im, m, c * rows + r, to + kRow * c);
  }
}

// butterfly4 forward with c = d = 0, and b = 0 too where `with_b` is
// false: the same values without the sums with zero.
template <bool kTwiddle>
inline void butterfly_ab(__m256d ar, __m256d ai, __m256d br, __m256d bi, bool with_b, const roots3& w,
                         double* y0, double* y1, double* y2, double* y3) {
  constexpr size_t B = four_step::kBlock;
  if (!with_b) {
    _mm256_store_pd(y0, ar);
    _mm256_store_pd(y0 + B, ai);
    store_rotated<kTwiddle>(y1, ar, ai, w.r1, w.i1);
    store_rotated<kTwiddle>(y2, ar, ai, w.r2, w.i2);
    store_rotated<kTwiddle>(y3, ar, ai, w.r3, w.i3);
    return;
  }
  _mm256_store_pd(y0, _mm256_add_pd(ar, br));
  _mm256_store_pd(y0 + B, _mm256_add_pd(ai, bi));
  store_rotated<kTwiddle>(y2, _mm256_sub_pd(ar, br), _mm256_sub_pd(ai, bi), w.r2, w.i2);
  store_rotated<kTwiddle>(y1, _mm256_add_pd(ar, bi), _mm256_sub_pd(ai, br), w.r1, w.i1);  // a - i b
  store_rotated<kTwiddle>(y3, _mm256_sub_pd(ar, bi), _mm256_add_pd(ai, br), w.r3, w.i3);  // a + i b
}

// The first forward pass: rows C/4 apart, most of them past the samples
// (zero), where the butterfly needs no load.
void first_pass(const double* in, size_t m, const four_step::layout* lay, size_t r, const double* roots,
                double* x) {
  constexpr size_t B = four_step::kBlock;
  const size_t len = lay->cols, q4 = len / 4, rows = lay->rows;
  for (size_t p = 0; p < q4; ++p) {
    const roots3 w = roots_of<false>(roots, p, 2 * p, 3 * p);
    bool any[4];
    for (size_t j = 0; j < 4; ++j) any[j] = (p + j * q4) * rows + r < m;
    if (!any[0]) {
      // No samples in this row nor the ones after it.
      for (size_t j = 0; j < 4; ++j) std::memset(x + kRow * (4 * p + j), 0, kRow * sizeof(double));
      continue;
    }
    if (!any[2]) {
      // The usual case: only the first half of the rows holds samples.
      for (size_t g = 0; g < B; g += 4) {
        const double* a = in + kRow * p + g;
        const double* b = a + kRow * q4;
        double* y0 = x + kRow * 4 * p + g;
        if (p == 0)
          butterfly_ab<false>(_mm256_load_pd(a), _mm256_load_pd(a + B), _mm256_load_pd(b), _mm256_load_pd(b + B),
                              any[1], w, y0, y0 + kRow, y0 + 2 * kRow, y0 + 3 * kRow);
        else
          butterfly_ab<true>(_mm256_load_pd(a), _mm256_load_pd(a + B), _mm256_load_pd(b), _mm256_load_pd(b + B),
                             any[1], w, y0, y0 + kRow, y0 + 2 * kRow, y0 + 3 * kRow);
      }
      continue;
    }
    const __m256d zero = _mm256_setzero_pd();
    for (size_t g = 0; g < B; g += 4) {
      auto at = [&](size_t j) { return any[j] ? _mm256_load_pd(in + kRow * (p + j * q4) + g) : zero; };
      auto im_ = [&](size_t j) { return any[j] ? _mm256_load_pd(in + kRow * (p + j * q4) + B + g) : zero; };
      double* y0 = x + kRow * 4 * p + g;
      if (p == 0)
        butterfly4<false, false>(at(0), im_(0), at(1), im_(1), at(2), im_(2), at(3), im_(3), w, y0, y0 + kRow,
                                 y0 + 2 * kRow, y0 + 3 * kRow);
      else
        butterfly4<false, true>(at(0), im_(0), at(1), im_(1), at(2), im_(2), at(3), im_(3), w, y0, y0 + kRow,
                                y0 + 2 * kRow, y0 + 3 * kRow);
    }
  }
}

// A row's values as pairs of columns (re, im, re, im) and back.
inline void to_pairs(const double* row, size_t g, __m256d* p01, __m256d* p23) {
  constexpr size_t B = four_step::kBlock;
  const __m256d re = _mm256_load_pd(row + g), im = _mm256_load_pd(row + B + g);
  const __m256d lo = _mm256_unpacklo_pd(re, im), hi = _mm256_unpackhi_pd(re, im);  // r0 i0 r2 i2, r1 i1 r3 i3
  *p01 = _mm256_permute2f128_pd(lo, hi, 0x20);
  *p23 = _mm256_permute2f128_pd(lo, hi, 0x31);
}

inline void from_pairs(__m256d p01, __m256d p23, size_t g, double* row) {
  constexpr size_t B = four_step::kBlock;
  const __m256d lo = _mm256_permute2f128_pd(p01, p23, 0x20), hi = _mm256_permute2f128_pd(p01, p23, 0x31);
  _mm256_store_pd(row + g, _mm256_unpacklo_pd(lo, hi));
  _mm256_store_pd(row + B + g, _mm256_unpackhi_pd(lo, hi));
}

template <bool kStream>
void store_rows(const double* z, const four_step::block_twiddles* w, const four_step::layout* lay, size_t r,
                double* t) {
  constexpr size_t B = four_step::kBlock;
  for (size_t k = 0; k < lay->cols; ++k) {
    double* d = t + 2 * (k * lay->rows + r);
    for (size_t g = 0; g < B; g += 4) {
      __m256d p01, p23;
      to_pairs(z + kRow * k, g, &p01, &p23);
      store<kStream>(d + 2 * g, cmul_fused(p01, twiddle_pair_fused(w, g, k)));
      store<kStream>(d + 2 * g + 4, cmul_fused(p23, twiddle_pair_fused(w, g + 2, k)));
    }
  }
  if (kStream) _mm_sfence();
}

void forward_columns_simd(const int16_t* re, const int16_t* im, size_t m, const four_step::layout* lay,
                          size_t r, const double* roots, const four_step::block_twiddles* w, double* x,
                          double* y, double* t) {
  gather_rows(re, im, m, lay, r, y);
  first_pass(y, m, lay, r, roots, x);
  const double* z = later_passes<false>(x, y, lay->cols, roots);
  (lay->stream ? store_rows<true> : store_rows<false>)(z, w, lay, r, t);
}

void backward_columns_simd(const double* u, const double* roots, const four_step::block_twiddles* w,
                           const four_step::layout* lay, size_t r, size_t m, size_t n, double* x, double* y,
                           double* out) {
  constexpr size_t B = four_step::kBlock;
  constexpr size_t kAhead = 24;  // rows, as in twiddle_gather_simd
  const size_t cols = lay->cols, rs = lay->rows;
  for (size_t k = 0; k < cols; ++k) {
    const double* s = u + 2 * (k * rs + r);
    if (k + kAhead < cols) {
      for (size_t line = 0; line < 2 * B; line += 8)
        _mm_prefetch(reinterpret_cast<const char*>(s + 2 * kAhead * rs + line), _MM_HINT_T1);
    }
    for (size_t g = 0; g < B; g += 4)
      from_pairs(cmul_conj_fused(_mm256_load_pd(s + 2 * g), twiddle_pair_fused(w, g, k)),
                 cmul_conj_fused(_mm256_load_pd(s + 2 * g + 4), twiddle_pair_fused(w, g + 2, k)), g,
                 y + kRow * k);
  }
  pass4<true>(y, x, cols, 1, roots);
  const double* z = later_passes<true>(x, y, cols, roots);
  // To the bins from registers: a row's values through memory would be
  // stored in pairs and read back one value off for the negative lags, a
  // load that cannot be served from the stores and waits for them to reach
  // the cache.
  for (size_t c = 0; c < cols; ++c) {
    __m256d pair[B / 2];  // values 2j, 2j + 1
    for (size_t g = 0; g < B; g += 4) to_pairs(z + kRow * c, g, &pair[g / 2], &pair[g / 2 + 1]);
    store_bins(pair, lay, r, c, m, n, out);
  }
  _mm_sfence();
}
}  // namespace avx2
}  // namespace
#pragma GCC pop_options

const four_step::glue four_step::avx2_glue = {avx2::gather_simd, avx2::twiddle_store_simd,
                                              avx2::product_simd, avx2::twiddle_gather_simd,
                                              avx2::scatter_simd, avx2::forward_columns_simd,
                                              avx2::backward_columns_simd};
const four_step::glue four_step::avx2_fftw_columns_glue = {
    avx2::gather_simd, avx2::twiddle_store_simd, avx2::product_simd, avx2::twiddle_gather_simd,
    avx2::scatter_simd, nullptr, nullptr};
#endif
