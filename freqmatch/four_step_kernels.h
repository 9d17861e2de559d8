// SPDX-License-Identifier: GPL-2.0-or-later
// The loops of four_step::glue, written once and compiled once a target
// (four_step_glue.cc includes this inside a namespace of its own, the
// second time under an AVX2 target). No includes here: every function
// below gets the target it is compiled under, library code does not.
// The arithmetic is plain and in one order, without fused multiply-adds,
// so every target gives the same bits.

// The twiddle W_L^((r + i) k) of a block's column i.
inline void twiddle_of(const four_step::block_twiddles* w, size_t i, size_t k, double* wr, double* wi) {
  constexpr size_t B = four_step::kBlock;
  const double* f = w->fine + 2 * ((k & ((size_t{1} << four_step::kFineBits) - 1)) * B + i);
  const double* c = w->coarse + 2 * ((k >> four_step::kFineBits) * B + i);
  *wr = f[0] * c[0] - f[1] * c[1];
  *wi = f[1] * c[0] + f[0] * c[1];
}

[[maybe_unused]] void gather(const int16_t* re, const int16_t* im, size_t m, const four_step::layout* lay,
                             size_t r, double* block) {
  constexpr size_t B = four_step::kBlock;
  for (size_t c = 0; c < lay->cols && c * lay->rows < m; ++c) {
    const size_t at = c * lay->rows + r;
    for (size_t i = 0; i < B; ++i) {
      double* d = block + 2 * (i * lay->column_stride + c);
      d[0] = at + i < m ? re[at + i] : 0.0;
      d[1] = at + i < m ? im[at + i] : 0.0;
    }
  }
}

[[maybe_unused]] void twiddle_store(const double* block_a, const double* block_b,
                                    const four_step::block_twiddles* w, const four_step::layout* lay, size_t r,
                                    double* ta, double* tb) {
  constexpr size_t B = four_step::kBlock;
  for (size_t k = 0; k < lay->cols; ++k) {
    double* da = ta + 2 * (k * lay->rows + r);
    double* db = tb + 2 * (k * lay->rows + r);
    for (size_t i = 0; i < B; ++i) {
      double wr, wi;
      twiddle_of(w, i, k, &wr, &wi);
      const double* sa = block_a + 2 * (i * lay->column_stride + k);
      const double* sb = block_b + 2 * (i * lay->column_stride + k);
      da[2 * i] = sa[0] * wr - sa[1] * wi;
      da[2 * i + 1] = sa[0] * wi + sa[1] * wr;
      db[2 * i] = sb[0] * wr - sb[1] * wi;
      db[2 * i + 1] = sb[0] * wi + sb[1] * wr;
    }
  }
}

void product(const double* a, double* b, size_t count, double scale) {
  for (size_t i = 0; i < count; ++i) {
    const double ar = a[2 * i], ai = a[2 * i + 1];
    const double br = b[2 * i], bi = b[2 * i + 1];
    b[2 * i] = (ar * br + ai * bi) * scale;
    b[2 * i + 1] = (ai * br - ar * bi) * scale;
  }
}

[[maybe_unused]] void twiddle_gather(const double* u, const four_step::block_twiddles* w,
                                     const four_step::layout* lay, size_t r, double* block) {
  constexpr size_t B = four_step::kBlock;
  for (size_t k = 0; k < lay->cols; ++k) {
    const double* s = u + 2 * (k * lay->rows + r);
    for (size_t i = 0; i < B; ++i) {
      double wr, wi;
      twiddle_of(w, i, k, &wr, &wi);
      const double xr = s[2 * i], xi = s[2 * i + 1];
      double* d = block + 2 * (i * lay->column_stride + k);
      d[0] = xr * wr + xi * wi;
      d[1] = xi * wr - xr * wi;
    }
  }
}

[[maybe_unused]] void scatter(const double* block, const four_step::layout* lay, size_t r, size_t m, size_t n,
                              double* out) {
  constexpr size_t B = four_step::kBlock;
  const size_t length = lay->rows * lay->cols;
  const size_t drop_end = length - n + m;  // samples m .. drop_end - 1 are not bins
  for (size_t c = 0; c < lay->cols; ++c) {
    const size_t at = c * lay->rows + r;
    for (size_t i = 0; i < B; ++i) {
      const size_t j = at + i;
      if (j >= m && j < drop_end) continue;
      double* d = out + 2 * (j < m ? j : j - (length - n));
      d[0] = block[2 * (i * lay->column_stride + c)];
      d[1] = block[2 * (i * lay->column_stride + c) + 1];
    }
  }
}
