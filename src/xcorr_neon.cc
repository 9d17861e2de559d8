// SPDX-License-Identifier: GPL-2.0-or-later
// The NEON integer kernel (ARMv7; built with -mfpu=neon, run only where the
// processor reports NEON). vld2 splits eight packed samples of a into
// their real and imaginary halves; vmlal/vmlsl by a lane of b multiply four
// int16 values and accumulate into four int32 lanes. Four vectors of lags
// (16) with their real and imaginary sums take 8 of the 16 q registers,
// the loaded samples 4 more; b[k] and b[k + 1] share one d register.
#include <arm_neon.h>

#include "xcorr_int.h"

namespace {

constexpr int kVectors = 4;

void widen(int32x4_t x, int64_t* sum) {
  vst1q_s64(sum, vaddw_s32(vld1q_s64(sum), vget_low_s32(x)));
  vst1q_s64(sum + 2, vaddw_s32(vld1q_s64(sum + 2), vget_high_s32(x)));
}

// One step: the terms of the sample at p, whose b is lanes (kLane,
// kLane + 1) of `b`.
template <int kLane>
__attribute__((always_inline)) inline void step(int32x4_t* re, int32x4_t* im, const int16_t* p,
                                                int16x4_t b) {
  const int16x8x2_t x0 = vld2q_s16(p);
  const int16x8x2_t x1 = vld2q_s16(p + 16);
  const int16x4_t ar[kVectors] = {vget_low_s16(x0.val[0]), vget_high_s16(x0.val[0]),
                                  vget_low_s16(x1.val[0]), vget_high_s16(x1.val[0])};
  const int16x4_t ai[kVectors] = {vget_low_s16(x0.val[1]), vget_high_s16(x0.val[1]),
                                  vget_low_s16(x1.val[1]), vget_high_s16(x1.val[1])};
#pragma GCC unroll 4
  for (int v = 0; v < kVectors; ++v) {
    re[v] = vmlal_lane_s16(re[v], ar[v], b, kLane);
    re[v] = vmlal_lane_s16(re[v], ai[v], b, kLane + 1);
    im[v] = vmlal_lane_s16(im[v], ai[v], b, kLane);
    im[v] = vmlsl_lane_s16(im[v], ar[v], b, kLane + 1);
  }
}

void block(const int32_t* a, ptrdiff_t m0, int_b_tables b, ptrdiff_t from, ptrdiff_t to,
           ptrdiff_t steps, int64_t* sum_re, int64_t* sum_im) {
  for (ptrdiff_t k0 = from; k0 < to; k0 += steps) {
    const ptrdiff_t k1 = to - k0 <= steps ? to : k0 + steps;
    int32x4_t re[kVectors], im[kVectors];
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) re[v] = im[v] = vdupq_n_s32(0);
    ptrdiff_t k = k0;
    for (; k + 2 <= k1; k += 2) {
      // (b.re, b.im) of samples k and k + 1.
      const int16x4_t b2 = vreinterpret_s16_s32(vld1_s32(b.re + k));
      const int16_t* p = reinterpret_cast<const int16_t*>(a + (m0 + k));
      step<0>(re, im, p, b2);
      step<2>(re, im, p + 2, b2);
    }
    if (k < k1) {
      const int16x4_t b1 = vreinterpret_s16_s32(vld1_dup_s32(b.re + k));
      step<0>(re, im, reinterpret_cast<const int16_t*>(a + (m0 + k)), b1);
    }
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; ++v) {
      widen(re[v], sum_re + 4 * v);
      widen(im[v], sum_im + 4 * v);
    }
  }
}

}  // namespace

const int_kernel kNeonKernel = {"neon", "neon split", 4 * kVectors, block, nullptr, 0};
