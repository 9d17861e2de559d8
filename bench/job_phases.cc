// SPDX-License-Identifier: GPL-2.0-or-later
// freqmatch's job after its start, phase by phase, in-process and with the
// programs' own functions, in the current directory (built as lag_phases
// with lagmatch's records, lagmatch's job: xcorr and its "%e" lines):
//   job_phases A B M [KERNEL]
//                         load the first M lines of A and B, allocate the
//                         transform's arrays, correlate, format every line
//                         (to /dev/null), then write "out.txt" over the one
//                         the previous round left: opening with truncation,
//                         writing, closing. lag_phases takes the integer
//                         kernel to force as a fourth argument (as the
//                         machines without it would run).
// One round a process, as the program runs once (fresh pages to allocate,
// nothing cached in the allocator); the phases in ms as `name=value`
// figures, the "write" figure being the file's write less the formatting.
// bench/run-bench runs it a few times and keeps each phase's best.
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "checked_io.h"
#if defined(SAMPLER_RECORD_INT16)
#include "fft_correlation.h"
#else
#include "math_algorithm.h"
#include "xcorr_kernels.h"
#endif
#include "out_lines.h"
#include "sampler_state.h"
#include "sequence_set.h"

// The sampler state's hooks, which only the programs use.
const sampler_texts program_texts = {"", ""};
void apply_gain(char*) {}

int main(int argc, char** argv) {
#if defined(SAMPLER_RECORD_INT16)
  const int args = 4;
#else
  const int args = argc == 5 ? 5 : 4;
  if (argc == 5 && !xcorr_force_kernel(argv[4])) {
    std::fprintf(stderr, "job_phases: no kernel %s here\n", argv[4]);
    return 2;
  }
#endif
  if (argc != args) {
    std::fprintf(stderr, "usage: job_phases A B M [KERNEL]\n");
    return 2;
  }
  Sequence_Size = std::strtoull(argv[3], nullptr, 10);
  const size_t n = 2 * Sequence_Size - 1;
  enum { kLoad, kAllocate, kCorrelate, kFormat, kTruncate, kWrite, kClose, kPhases };
  const char* const names[kPhases] = {"load", "allocate", "correlate", "format", "truncate", "write", "close"};
  FILE* sink = std::fopen("/dev/null", "w");
  double t[kPhases];
  {
    double at = now_ms();
    auto lap = [&](int phase) {
      const double now = now_ms();
      t[phase] = now - at;
      at = now;
    };
    create_arrays(2);
    load_sequence(argv[1], sequences[0]);
    load_sequence(argv[2], sequences[1]);
    lap(kLoad);
#if defined(SAMPLER_RECORD_INT16)
    fft_arrays arrays;
    if (!create_fft_arrays(&arrays, n)) return 2;
    lap(kAllocate);
    fft_xcorr(&sequences[0], &sequences[1], Sequence_Size, &arrays);
    lap(kCorrelate);
    auto write_all = [&](FILE* f) { write_fixed_pairs(f, arrays.out, n); };
#else
    cplxarr_double corr = {nullptr, nullptr, 0};
    create_cplx_arr_double(&corr, n);
    if (corr.size != n) return 2;
    lap(kAllocate);
    xcorr(&sequences[0], &sequences[1], &corr);
    lap(kCorrelate);
    auto write_all = [&](FILE* f) { write_scientific_pairs(f, corr.real, corr.imag, n); };
#endif
    write_all(sink);
    std::fflush(sink);
    lap(kFormat);
    FILE* out = open_output("out.txt");
    lap(kTruncate);
    write_all(out);
    std::fflush(out);
    lap(kWrite);
    close_output(out, "out.txt");
    lap(kClose);
    t[kWrite] -= t[kFormat];
  }
  std::fclose(sink);
  for (int p = 0; p < kPhases; ++p) std::printf("%s%s_ms=%.2f", p ? " " : "", names[p], t[p]);
  std::printf("\n");
  return 0;
}
