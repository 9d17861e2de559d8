// SPDX-License-Identifier: GPL-2.0-or-later
// The measurements of `make bench` that need our code in-process: each
// mode prints one line of `name=value` figures for bench/run-bench.
//   step_bench xcorr A B        best-of time of xcorr on two sample files
//   step_bench fft A B          freqmatch's step, repeated (warm) time, its
//                               passes, and the one-transform step before it
//   step_bench parse FILE       a sample file read by getline and sscanf, and
//                               as the loaders read it (scan_plain_lines)
//   step_bench write N          N "out.txt" lines by fprintf and by our writers
//   step_bench copy SAMPLES     seqcaster's period copy against memcpy
//   step_bench limit            the core's limit for xcorr without fused
//                               multiply-adds, in G terms/s
//   step_bench int-limits       the integer kernels' instruction limits
//   step_bench kernels M        xcorr with each kernel forced on M random
//                               samples (12-bit and full range), in ms
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AD9361_procedures.h"
#include "bench_clock.h"
#include "fft_correlation.h"
#include "math_algorithm.h"
#include "out_lines.h"
#include "sample_line.h"
#include "xcorr_kernels.h"

namespace {

// The samples of a file, as the samplers read them.
std::vector<std::pair<int16_t, int16_t>> load(const char* path) {
  std::vector<std::pair<int16_t, int16_t>> samples;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::perror(path);
    std::exit(2);
  }
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, f) != -1) {
    int16_t i = 0, q = 0;
    scan_sample_line(line, &i, &q);
    samples.emplace_back(i, q);
  }
  std::free(line);
  std::fclose(f);
  return samples;
}

template <typename Record>
Record record_of(const std::vector<std::pair<int16_t, int16_t>>& samples, void (*create)(Record*, size_t)) {
  Record r{};
  create(&r, samples.size());
  for (size_t k = 0; k < samples.size(); ++k) {
    r.real[k] = samples[k].first;
    r.imag[k] = samples[k].second;
  }
  return r;
}

int run_xcorr(const char* a_path, const char* b_path) {
  auto a = record_of<cplxarr_double>(load(a_path), create_cplx_arr_double);
  auto b = record_of<cplxarr_double>(load(b_path), create_cplx_arr_double);
  cplxarr_double corr{};
  create_cplx_arr_double(&corr, 2 * a.size - 1);
  const double ms = best_ms([&] { xcorr(&a, &b, &corr); });
  std::printf("ms=%.4f\n", ms);
  return 0;
}

// freqmatch's step as the program runs it, and the same on one transform
// of the whole length (the only way before the four steps) and with the
// portable loops; the passes of the fastest run. The step, the one
// transform and (where the glue has them) the step with FFTW's column
// transforms instead of ours alternate, as many runs each, so that all
// meet the same moments of a shared machine's load.
int run_fft(const char* a_path, const char* b_path) {
  auto a = record_of<cplxarr_int16>(load(a_path), create_cplx_arr16);
  auto b = record_of<cplxarr_int16>(load(b_path), create_cplx_arr16);
  const size_t n = 2 * a.size - 1;
  fft_arrays arrays, whole;
  if (!create_fft_arrays(&arrays, n) || !create_fft_arrays_shaped(&whole, n, 0, 0)) return 2;
  fft_xcorr(&a, &b, a.size, &arrays);  // the first call is freqmatch's own run
  fft_xcorr(&a, &b, a.size, &whole);
  fft_pass_times passes, fftw_columns_passes;
  double ms = 1e300, whole_ms = 1e300, fftw_columns_ms = 0;
  // With our own column transforms, the same loops around FFTW's, in turn.
  const bool own_columns = arrays.rows != 0 && select_fft_glue(fft_glue::avx2_fftw_columns);
  select_fft_glue(fft_glue::automatic);
  if (own_columns) fftw_columns_ms = 1e300;
  // Fifteen rounds at least, for eight seconds: on a shared machine the
  // best of five still caught a burst of load in one of the two as often
  // as not, and the host's slow stretches last seconds.
  const double until = now_ms() + 8000.0;
  for (int run = 0; run < 15 || (run < 200 && now_ms() < until); ++run) {
    double start = now_ms();
    fft_xcorr(&a, &b, a.size, &arrays);
    const double took = now_ms() - start;
    if (took < ms) ms = took, passes = last_fft_pass_times();
    start = now_ms();
    fft_xcorr(&a, &b, a.size, &whole);
    whole_ms = std::min(whole_ms, now_ms() - start);
    if (own_columns) {
      select_fft_glue(fft_glue::avx2_fftw_columns);
      start = now_ms();
      fft_xcorr(&a, &b, a.size, &arrays);
      const double took_fftw = now_ms() - start;
      if (took_fftw < fftw_columns_ms) fftw_columns_ms = took_fftw, fftw_columns_passes = last_fft_pass_times();
      select_fft_glue(fft_glue::automatic);
    }
  }
  double portable_ms = 0;
  if (arrays.rows != 0 && select_fft_glue(fft_glue::portable)) {
    portable_ms = best_ms([&] { fft_xcorr(&a, &b, a.size, &arrays); });
    select_fft_glue(fft_glue::automatic);
  }
  std::printf("warm_ms=%.4f length=%zu rows=%zu cols=%zu columns_ms=%.3f rows_ms=%.3f back_ms=%.3f "
              "portable_ms=%.4f whole_ms=%.4f whole_length=%zu fftw_columns_ms=%.4f "
              "fftw_columns_columns_ms=%.3f fftw_columns_rows_ms=%.3f fftw_columns_back_ms=%.3f\n",
              ms, arrays.length, arrays.rows, arrays.cols, passes.columns, passes.rows, passes.back,
              portable_ms, whole_ms, whole.length, fftw_columns_ms,
              fftw_columns_passes.columns, fftw_columns_passes.rows, fftw_columns_passes.back);
  free_fft_arrays(&arrays);
  free_fft_arrays(&whole);
  return 0;
}

// What the loaders did, getline and sscanf, against what they do now.
int run_parse(const char* path) {
  auto pass = [&](bool ours) {
    FILE* f = std::fopen(path, "r");
    long sum = 0, count = 0;
    const double start = now_ms();
    if (ours) {
      // As the loaders read: plain lines in bulk, any other line by itself.
      line_reader lines = lines_of(f);
      int16_t bulk_i[4096], bulk_q[4096];
      for (;;) {
        const size_t got = scan_plain_lines(&lines, bulk_i, bulk_q, 4096);
        for (size_t k = 0; k < got; ++k) sum += bulk_i[k] + bulk_q[k];
        count += static_cast<long>(got);
        if (got == 4096) continue;
        char* line = read_line(&lines);
        if (line == nullptr) break;
        short i = 0, q = 0;
        scan_sample_line(line, &i, &q);
        sum += i + q;
        ++count;
      }
      release_lines(&lines);
    } else {
      char* line = nullptr;
      size_t capacity = 0;
      while (getline(&line, &capacity, f) != -1) {
        short i = 0, q = 0;
        std::sscanf(line, "%hd\t%hd", &i, &q);
        sum += i + q;
        ++count;
      }
      std::free(line);
    }
    const double ms = now_ms() - start;
    std::fclose(f);
    return std::make_pair(ms * 1e6 / static_cast<double>(count), sum);
  };
  double best[2] = {1e300, 1e300};
  long sums[2] = {0, 0};
  for (int run = 0; run < 3; ++run)
    for (int ours = 0; ours < 2; ++ours) {
      auto [ns, sum] = pass(ours != 0);
      best[ours] = std::min(best[ours], ns);
      sums[ours] = sum;
    }
  std::printf("sscanf_ns=%.2f ours_ns=%.2f same=%d\n", best[0], best[1], sums[0] == sums[1]);
  return 0;
}

int run_write(size_t n) {
  // Values like freqmatch's bins at M = 10^6 and lagmatch's lags.
  std::mt19937_64 gen(5);
  std::normal_distribution<double> value(0.0, 1e15);
  std::vector<double> pairs(2 * n);
  for (double& x : pairs) x = value(gen);
  const double* re = pairs.data();
  std::vector<double> im(pairs.begin() + n, pairs.end());
  FILE* sink = std::fopen("/dev/null", "w");
  auto bins = reinterpret_cast<const double(*)[2]>(pairs.data());
  const double fprintf_f = best_ms([&] {
    for (size_t i = 0; i < n; ++i) std::fprintf(sink, "%f\t%f\n", bins[i][0], bins[i][1]);
  });
  const double ours_f = best_ms([&] { write_fixed_pairs(sink, bins, n); });
  const double fprintf_e = best_ms([&] {
    for (size_t i = 0; i < n; ++i) std::fprintf(sink, "\t%e\t%e\n", re[i], im[i]);
  });
  const double ours_e = best_ms([&] { write_scientific_pairs(sink, re, im.data(), n); });
  std::fclose(sink);
  std::printf("fprintf_f_ms=%.3f ours_f_ms=%.3f fprintf_e_ms=%.3f ours_e_ms=%.3f\n", fprintf_f, ours_f,
              fprintf_e, ours_e);
  return 0;
}

int run_copy(size_t samples) {
  const size_t period = samples / 16;
  std::vector<int16_t> words(2 * samples, 1);
  auto* base = reinterpret_cast<uint8_t*>(words.data());
  const double run_ms = best_ms([&] {
    buffer_t src{base, base + 4 * period, 4};
    buffer_t dest{base + 4 * period, base + 4 * samples, 4};
    while (buf_avail(&dest)) {
      src.ptr_dat = base;
      buf_copy_run(&dest, &src, samples);
    }
  });
  const double memcpy_ms = best_ms([&] {
    for (size_t at = period; at < samples; at += period)
      std::memcpy(&words[2 * at], &words[0], 4 * std::min(period, samples - at));
  });
  std::printf("ours_ms=%.3f memcpy_ms=%.3f\n", run_ms, memcpy_ms);
  return 0;
}

// The core's rate of 4-lane multiplies and additions, as many of each and
// all independent of each other: 7 of each a round is 7 terms' worth (a
// term is 4 multiplies and 4 additions or subtractions), whether the core
// runs them on separate pipes or on shared ones. Terms per ns.
#if defined(__x86_64__)
double terms_per_ns() {
  if (!__builtin_cpu_supports("avx2")) return 0;
  alignas(32) static const double one[4] = {1, 1, 1, 1};
  long rounds = 50000000;
  const double start = now_ms();
  asm volatile(
      "vmovapd (%1), %%ymm15\n vmovapd (%1), %%ymm14\n"
      "1:\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm0\n vaddpd %%ymm15, %%ymm14, %%ymm7\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm1\n vaddpd %%ymm15, %%ymm14, %%ymm8\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm2\n vaddpd %%ymm15, %%ymm14, %%ymm9\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm3\n vaddpd %%ymm15, %%ymm14, %%ymm10\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm4\n vaddpd %%ymm15, %%ymm14, %%ymm11\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm5\n vaddpd %%ymm15, %%ymm14, %%ymm12\n"
      "vmulpd %%ymm15, %%ymm14, %%ymm6\n vaddpd %%ymm15, %%ymm14, %%ymm13\n"
      "dec %0\n jnz 1b\n vzeroupper\n"
      : "+r"(rounds)
      : "r"(one)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "cc");
  return 50000000.0 * 7 / ((now_ms() - start) * 1e6);
}

// The integer kernels' instruction limits: independent multiply-adds of
// int16 pairs, each forming one part (real or imaginary) of a term per
// int32 lane, so a term is two of them: vpmaddwd ymm (4 terms each),
// vpdpwssd ymm (4) and zmm (8), each into 12 or 24 registers so that their
// latency never stalls them. Terms per ns, 0 where the core lacks them.
#define INT_LIMIT_LOOP(body, terms_a_round, ...)                           \
  do {                                                                     \
    long rounds = 20000000;                                                \
    const double start = now_ms();                                         \
    asm volatile("vpxor %%xmm14, %%xmm14, %%xmm14\n vpxor %%xmm15, %%xmm15, %%xmm15\n" \
                 "1:\n" body "dec %0\n jnz 1b\n vzeroupper\n"             \
                 : "+r"(rounds)                                            \
                 :                                                         \
                 : __VA_ARGS__, "cc");                                     \
    return 20000000.0 * (terms_a_round) / ((now_ms() - start) * 1e6);      \
  } while (0)
#define YMM_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", \
                     "xmm9", "xmm10", "xmm11", "xmm14", "xmm15"
#define TWELVE(op, reg)                                                                    \
  op " %%" reg "14, %%" reg "15, %%" reg "0\n" op " %%" reg "14, %%" reg "15, %%" reg "1\n" \
  op " %%" reg "14, %%" reg "15, %%" reg "2\n" op " %%" reg "14, %%" reg "15, %%" reg "3\n" \
  op " %%" reg "14, %%" reg "15, %%" reg "4\n" op " %%" reg "14, %%" reg "15, %%" reg "5\n" \
  op " %%" reg "14, %%" reg "15, %%" reg "6\n" op " %%" reg "14, %%" reg "15, %%" reg "7\n" \
  op " %%" reg "14, %%" reg "15, %%" reg "8\n" op " %%" reg "14, %%" reg "15, %%" reg "9\n" \
  op " %%" reg "14, %%" reg "15, %%" reg "10\n" op " %%" reg "14, %%" reg "15, %%" reg "11\n"
#define TWELVE_HIGH(op)                                                                     \
  op " %%zmm14, %%zmm15, %%zmm16\n" op " %%zmm14, %%zmm15, %%zmm17\n"                       \
  op " %%zmm14, %%zmm15, %%zmm18\n" op " %%zmm14, %%zmm15, %%zmm19\n"                       \
  op " %%zmm14, %%zmm15, %%zmm20\n" op " %%zmm14, %%zmm15, %%zmm21\n"                       \
  op " %%zmm14, %%zmm15, %%zmm22\n" op " %%zmm14, %%zmm15, %%zmm23\n"                       \
  op " %%zmm14, %%zmm15, %%zmm24\n" op " %%zmm14, %%zmm15, %%zmm25\n"                       \
  op " %%zmm14, %%zmm15, %%zmm26\n" op " %%zmm14, %%zmm15, %%zmm27\n"

double madd_terms_per_ns() {
  if (!__builtin_cpu_supports("avx2")) return 0;
  INT_LIMIT_LOOP(TWELVE("vpmaddwd", "ymm"), 12 * 4, YMM_CLOBBERS);
}
double vnni256_terms_per_ns() {
  if (!__builtin_cpu_supports("avxvnni")) return 0;
  INT_LIMIT_LOOP(TWELVE("%{vex%} vpdpwssd", "ymm"), 12 * 4, YMM_CLOBBERS);
}
__attribute__((target("avx512f"))) double vnni512_terms_per_ns() {
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vnni")) return 0;
  INT_LIMIT_LOOP(TWELVE("vpdpwssd", "zmm") TWELVE_HIGH("vpdpwssd"), 24 * 8, YMM_CLOBBERS,
                 "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                 "xmm24", "xmm25", "xmm26", "xmm27");
}
#else
double terms_per_ns() { return 0; }  // measured on the PC only
double madd_terms_per_ns() { return 0; }
double vnni256_terms_per_ns() { return 0; }
double vnni512_terms_per_ns() { return 0; }
#endif

// xcorr with each kernel forced, on random sequences of M samples with
// 12-bit and with full-range values: "<kernel>_<bits>=ms", the kernels this
// processor lacks left out; then the instruction limits, "limit_<kernel>=
// terms/ns". Kernels and limits take turns for eight rounds, each its best:
// a shared machine's clock moves for seconds at a time, so a kernel timed
// in one stretch could meet only a slow one.
int run_kernels(size_t m) {
  std::mt19937 gen(4);
  struct input {
    std::vector<double> ar, ai, br, bi, cr, ci;
  } inputs[2];
  for (int bits : {12, 16}) {
    input& in = inputs[bits == 12 ? 0 : 1];
    std::uniform_int_distribution<int> value(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    for (auto* v : {&in.ar, &in.ai, &in.br, &in.bi}) v->resize(m);
    in.cr.resize(2 * m - 1), in.ci.resize(2 * m - 1);
    for (size_t k = 0; k < m; ++k)
      in.ar[k] = value(gen), in.ai[k] = value(gen), in.br[k] = value(gen), in.bi[k] = value(gen);
  }
  const char* const kernels[] = {"double", "avx2", "avx-vnni", "avx512-vnni", "neon"};
  std::map<std::string, double> best;
  double limits[3] = {0, 0, 0};
  for (int round = 0; round < 8; ++round) {
    for (int bits : {12, 16}) {
      input& in = inputs[bits == 12 ? 0 : 1];
      cplxarr_double a{in.ar.data(), in.ai.data(), m}, b{in.br.data(), in.bi.data(), m};
      cplxarr_double corr{in.cr.data(), in.ci.data(), 2 * m - 1};
      for (const char* kernel : kernels) {
        if (!xcorr_force_kernel(kernel)) continue;
        const std::string key = std::string(kernel) + "_" + std::to_string(bits);
        const double ms = best_ms([&] { xcorr(&a, &b, &corr); }, 60.0);
        best[key] = best.count(key) != 0 ? std::min(best[key], ms) : ms;
      }
    }
    limits[0] = std::max(limits[0], madd_terms_per_ns());
    limits[1] = std::max(limits[1], vnni256_terms_per_ns());
    limits[2] = std::max(limits[2], vnni512_terms_per_ns());
  }
  xcorr_force_kernel("auto");
  for (const auto& [key, ms] : best) std::printf("%s=%.4f ", key.c_str(), ms);
  std::printf("limit_avx2=%.3f limit_avx-vnni=%.3f limit_avx512-vnni=%.3f\n", limits[0], limits[1], limits[2]);
  return 0;
}

int run_int_limits() {
  double madd = 0, vnni256 = 0, vnni512 = 0;
  for (int run = 0; run < 5; ++run) {
    madd = std::max(madd, madd_terms_per_ns());
    vnni256 = std::max(vnni256, vnni256_terms_per_ns());
    vnni512 = std::max(vnni512, vnni512_terms_per_ns());
  }
  std::printf("avx2=%.3f avx-vnni=%.3f avx512-vnni=%.3f\n", madd, vnni256, vnni512);
  return 0;
}

int run_limit() {
  double best = 0;
  for (int run = 0; run < 5; ++run) best = std::max(best, terms_per_ns());
  std::printf("gterms=%.3f\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "xcorr" && argc == 4) return run_xcorr(argv[2], argv[3]);
  if (mode == "fft" && argc == 4) return run_fft(argv[2], argv[3]);
  if (mode == "parse" && argc == 3) return run_parse(argv[2]);
  if (mode == "write" && argc == 3) return run_write(std::strtoull(argv[2], nullptr, 10));
  if (mode == "copy" && argc == 3) return run_copy(std::strtoull(argv[2], nullptr, 10));
  if (mode == "limit") return run_limit();
  if (mode == "int-limits") return run_int_limits();
  if (mode == "kernels" && argc == 3) return run_kernels(std::strtoull(argv[2], nullptr, 10));
  std::fprintf(stderr, "usage: step_bench xcorr|fft A B | parse FILE | write N | copy SAMPLES | limit | int-limits | kernels M\n");
  return 2;
}
