// SPDX-License-Identifier: GPL-2.0-or-later
// xcorr on integers. Sample files hold 16-bit integers; when every
// component of both inputs is an integer in int16 range, integer
// multiply-adds give the double loop's result, bit for bit, several times
// faster. Why the sums agree, and the guard that keeps them so:
//
// Let A = max |component of a| and S = max over b of |b.re| + |b.im|. Each
// product is an integer, each term (two products added or subtracted) an
// integer of magnitude at most A·S, and each running sum of a cell of N
// terms at most N·A·S. While N·A·S < 2^53 all of these are exact in double,
// so the double loop's cell is the exact integer sum, and an exact zero is
// +0.0 (the sum starts at +0.0, and in round-to-nearest x + (-x) and
// +0 + -0 are +0, so -0.0 products leave no trace). The integer sum
// converted once gives the same bits. Where N·A·S >= 2^53 the double loop
// rounds, and only the double kernel reproduces it: those inputs take it.
//
// An int32 lane that adds one term a step holds at most s·A·S after s
// steps, so it may take floor((2^31 - 1) / (A·S)) steps before it must be
// added to an int64 sum (which holds N·A·S < 2^53 with room to spare). When
// that count is too small to pay for the widening (A·S near 2^31: full-range
// values), b is split as b = 256·h + l with h and l in [-128, 128], each
// part correlated on its own (A·256 per term, so at least 255 steps) and
// the sums joined as 256·H + L. The x86 tables also hold -b.im, which
// int16 lacks for b.im = -32768: such a b is split too.
#include "xcorr_int.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "progress.h"
#include "xcorr_kernels.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

constexpr int64_t kInt32Max = 2147483647;
constexpr uint64_t kExact = uint64_t{1} << 53;
// Fewer int32 steps than this between widenings cost more than a split.
constexpr int64_t kSplitBelow = 8;

// The forced kernel: unset (the best one), none (doubles) or a kernel.
bool forced = false;
const int_kernel* forced_kernel = nullptr;
const char* last_kernel = "double";

#if defined(__x86_64__)
// AVX-VNNI is CPUID leaf 7, subleaf 1, EAX bit 4; asked directly, since
// not every compiler's __builtin_cpu_supports knows it. It uses the ymm
// state that AVX2's check already finds enabled by the system.
bool has_avx_vnni() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __builtin_cpu_supports("avx2") && __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4)) != 0;
}
#endif

const int_kernel* best_kernel() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni"))
    return &kAvx512VnniKernel;
  if (has_avx_vnni()) return &kAvxVnniKernel;
  if (__builtin_cpu_supports("avx2")) return &kAvx2Kernel;
#elif defined(__arm__)
  if (getauxval(AT_HWCAP) & HWCAP_NEON) return &kNeonKernel;
#endif
  return nullptr;
}

// Whether the processor runs `k`.
bool runs(const int_kernel* k) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (k == &kAvx512VnniKernel)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni");
  if (k == &kAvxVnniKernel) return has_avx_vnni();
  if (k == &kAvx2Kernel) return __builtin_cpu_supports("avx2");
#elif defined(__arm__)
  if (k == &kNeonKernel) return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#endif
  return false;
}

const int_kernel* const kKernels[] = {
#if defined(__x86_64__)
    &kAvx2Kernel, &kAvxVnniKernel, &kAvx512VnniKernel,
#endif
#if defined(__arm__)
    &kNeonKernel,
#endif
    nullptr};

int32_t pack(int32_t lo, int32_t hi) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
int32_t low_half(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) & 0xffff); }
int32_t high_half(int32_t p) { return static_cast<int16_t>(static_cast<uint32_t>(p) >> 16); }

struct extent {
  int64_t max_abs = 0;     // the largest |component|
  int64_t max_sum = 0;     // the largest |re| + |im|
  bool min_imag = false;   // some imaginary part is -32768
};

// The entry check, one pass over a record: true, with `out` holding each
// sample packed as (re, im) int16 values and `e` its extent, when every
// component is an integer in int16 range (-0.0 is 0).
bool pack_checked(const double* re, const double* im, ptrdiff_t n, int32_t* out, extent* e) {
  constexpr ptrdiff_t kChunk = 1024;  // stop early on other input
  int32_t max_abs = 0, max_sum = 0;
  bool min_imag = false;
  for (ptrdiff_t k0 = 0; k0 < n; k0 += kChunk) {
    const ptrdiff_t k1 = n - k0 < kChunk ? n : k0 + kChunk;
    bool ok = true;
    for (ptrdiff_t k = k0; k < k1; ++k) {
      const double r = re[k], i = im[k];
      const bool in = (r >= -32768.0) & (r <= 32767.0) & (i >= -32768.0) & (i <= 32767.0);
      const int32_t ri = static_cast<int32_t>(in ? r : 0.0);
      const int32_t ii = static_cast<int32_t>(in ? i : 0.0);
      ok &= in & (static_cast<double>(ri) == r) & (static_cast<double>(ii) == i);
      const int32_t abs_r = ri < 0 ? -ri : ri, abs_i = ii < 0 ? -ii : ii;
      max_abs = abs_r > max_abs ? abs_r : max_abs;
      max_abs = abs_i > max_abs ? abs_i : max_abs;
      max_sum = abs_r + abs_i > max_sum ? abs_r + abs_i : max_sum;
      min_imag |= ii == -32768;
      out[k] = pack(ri, ii);
    }
    if (!ok) return false;
  }
  e->max_abs = max_abs;
  e->max_sum = max_sum;
  e->min_imag = min_imag;
  return true;
}

// The second table of b for the kernels (the first is b itself), for b
// whole or for the parts h and l of b = 256·h + l.
void fill_im_table(const int32_t* b, ptrdiff_t n, int32_t* im) {
  for (ptrdiff_t k = 0; k < n; ++k) im[k] = pack(-high_half(b[k]), low_half(b[k]));
}
void fill_split_tables(const int32_t* b, ptrdiff_t n, int32_t* high, int32_t* low) {
  for (ptrdiff_t k = 0; k < n; ++k) {
    const int32_t r = low_half(b[k]), i = high_half(b[k]);
    const int32_t hr = (r + 128) >> 8, hi = (i + 128) >> 8;
    high[k] = pack(hr, hi);
    low[k] = pack(r - 256 * hr, i - 256 * hi);
  }
  fill_im_table(high, n, high + n);
  fill_im_table(low, n, low + n);
}

// How many terms an int32 lane may add before widening, for terms of at
// most `bound`; n when every term is 0.
int64_t int32_steps(int64_t bound, int64_t n) {
  if (bound == 0) return n;
  const int64_t steps = kInt32Max / bound;
  return steps < n ? steps : n;
}

}  // namespace

int_plan plan_integers(int64_t n, int64_t max_abs_a, int64_t max_sum_b, bool b_imag_min) {
  const uint64_t bound = static_cast<uint64_t>(max_abs_a) * static_cast<uint64_t>(max_sum_b);
  // N·A·S < 2^53, without overflow.
  if (bound != 0 && static_cast<uint64_t>(n) >= (kExact + bound - 1) / bound)
    return {false, false, 0};
  // Few steps only matter where there are more terms than that.
  const int64_t steps = int32_steps(static_cast<int64_t>(bound), n);
  if ((steps >= kSplitBelow || steps == n) && !b_imag_min) return {true, false, steps};
  return {true, true, int32_steps(max_abs_a * 256, n)};
}

bool xcorr_force_kernel(const char* name) {
  if (std::strcmp(name, "auto") == 0) {
    forced = false;
    return true;
  }
  if (std::strcmp(name, "double") == 0) {
    forced = true;
    forced_kernel = nullptr;
    return true;
  }
  for (const int_kernel* const* k = kKernels; *k != nullptr; ++k) {
    if (std::strcmp((*k)->name, name) == 0 && runs(*k)) {
      forced = true;
      forced_kernel = *k;
      return true;
    }
  }
  return false;
}

const char* xcorr_last_kernel() { return last_kernel; }

bool xcorr_on_integers(const double* ar, const double* ai, const double* br, const double* bi,
                       ptrdiff_t n, double* out_re, double* out_im) {
  static const int_kernel* const best = best_kernel();
  const int_kernel* const kernel = forced ? forced_kernel : best;
  last_kernel = "double";
  if (kernel == nullptr || n < 1) return false;
  // Blocks of the split pass may be narrower; the padding fits either.
  const ptrdiff_t pad = kernel->lanes > kernel->split_lanes ? kernel->lanes : kernel->split_lanes;
  // a with `pad` zeros on each side, so that every lane of a block reads
  // inside it, and b; then b's second table, or the split's four.
  const size_t count = static_cast<size_t>(n);
  const size_t padded = count + 2 * static_cast<size_t>(pad);
  if (padded + count > SIZE_MAX / sizeof(int32_t) / 4) return false;
  int32_t* const store = static_cast<int32_t*>(std::malloc((padded + count) * sizeof(int32_t)));
  if (store == nullptr) return false;
  int32_t* const a = store + pad;
  int32_t* const b = store + padded;
  extent ea, eb;
  const int_plan plan = pack_checked(ar, ai, n, a, &ea) && pack_checked(br, bi, n, b, &eb)
                            ? plan_integers(n, ea.max_abs, eb.max_sum, eb.min_imag)
                            : int_plan{false, false, 0};
  const bool split = plan.split;
  int32_t* const tables =
      plan.on_integers ? static_cast<int32_t*>(std::malloc((split ? 4 : 1) * count * sizeof(int32_t)))
                       : nullptr;
  if (tables == nullptr) {
    std::free(store);
    return false;
  }
  std::memset(store, 0, static_cast<size_t>(pad) * sizeof(int32_t));
  std::memset(a + n, 0, static_cast<size_t>(pad) * sizeof(int32_t));
  const ptrdiff_t steps = static_cast<ptrdiff_t>(plan.steps);  // at most n
  int_b_tables whole{b, tables}, high{}, low{};
  if (split) {
    fill_split_tables(b, n, tables, tables + 2 * n);
    high = {tables, tables + n};
    low = {tables + 2 * n, tables + 3 * n};
  } else {
    fill_im_table(b, n, tables);
  }
  last_kernel = split ? kernel->split_name : kernel->name;
  const bool fused = split && kernel->split_block != nullptr;
  const ptrdiff_t lanes = fused ? kernel->split_lanes : kernel->lanes;

  // The lag loop: blocks of `lanes` neighbouring lags, lane j of a block
  // holding lag m0 + j, which reads a[k + m0 + j] for k over the union of
  // the lanes' ranges (the zeros around a stand for the rest).
  int64_t sums[4][kMaxLanes];
  for (ptrdiff_t m0 = -(n - 1); m0 <= n - 1; m0 += lanes) {
    const ptrdiff_t last = m0 + lanes - 1;
    const ptrdiff_t from = last < 0 ? -last : 0;
    const ptrdiff_t to = m0 < 0 ? n : n - m0;
    std::memset(sums, 0, sizeof sums);
    if (split) {
      if (fused) {
        kernel->split_block(a, m0, high, low, from, to, steps, sums);
      } else {
        kernel->block(a, m0, high, from, to, steps, sums[0], sums[1]);
        kernel->block(a, m0, low, from, to, steps, sums[2], sums[3]);
      }
      for (ptrdiff_t j = 0; j < lanes; ++j) {
        sums[0][j] = 256 * sums[0][j] + sums[2][j];
        sums[1][j] = 256 * sums[1][j] + sums[3][j];
      }
    } else {
      kernel->block(a, m0, whole, from, to, steps, sums[0], sums[1]);
    }
    for (ptrdiff_t j = 0; j < lanes && m0 + j <= n - 1; ++j) {
      out_re[m0 + j + n - 1] = static_cast<double>(sums[0][j]);
      out_im[m0 + j + n - 1] = static_cast<double>(sums[1][j]);
    }
    progress_update(static_cast<size_t>(std::min(m0 + lanes + n - 1, 2 * n - 1)));
  }
  std::free(tables);
  std::free(store);
  return true;
}
