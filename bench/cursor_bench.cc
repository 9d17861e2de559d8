// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the sample cursor fills and copies a transmit buffer, beside the
// plain memory operations that do the same bytes in one call: writing a
// zero run sample by sample against std::fill, and repeating a period with
// buf_copy and buf_copy_run against memcpy. Not a test: run it by hand.
//   <build>/bench/cursor_bench [samples]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "AD9361_procedures.h"

namespace {

buffer_t cursor_over(std::vector<int16_t>& words, size_t first_sample, size_t end_sample) {
  auto* base = reinterpret_cast<uint8_t*>(words.data());
  return buffer_t{base + 4 * first_sample, base + 4 * end_sample, 4};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t samples = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16u << 20;
  const size_t period = 1024;
  std::vector<int16_t> words(2 * samples, 1);

  const double write_ms = best_ms([&] {
    buffer_t c = cursor_over(words, 0, samples);
    while (buf_avail(&c)) {
      buf_write(&c, 0, 0);
      buf_next(&c);
    }
  });
  const double fill_ms = best_ms([&] { std::fill(words.begin(), words.end(), int16_t{0}); });

  const double copy_ms = best_ms([&] {
    buffer_t src = cursor_over(words, 0, period);
    buffer_t dest = cursor_over(words, period, samples);
    while (buf_avail(&dest)) {
      src.ptr_dat = reinterpret_cast<uint8_t*>(words.data());
      while (buf_avail(&src) && buf_avail(&dest)) buf_copy(&dest, &src);
    }
  });
  // seqcaster's way: a run of copies a period.
  const double run_ms = best_ms([&] {
    buffer_t src = cursor_over(words, 0, period);
    buffer_t dest = cursor_over(words, period, samples);
    while (buf_avail(&dest)) {
      src.ptr_dat = reinterpret_cast<uint8_t*>(words.data());
      buf_copy_run(&dest, &src, samples);
    }
  });
  const double memcpy_ms = best_ms([&] {
    for (size_t at = period; at < samples; at += period)
      std::memcpy(&words[2 * at], &words[0], 4 * std::min(period, samples - at));
  });

  const double mbytes = 4.0 * static_cast<double>(samples) / 1e6;
  std::printf("%zu IQ samples (%.1f MB), period %zu\n", samples, mbytes, period);
  std::printf("%-34s %10s %10s\n", "", "ms", "MB/s");
  std::printf("%-34s %10.2f %10.0f\n", "zero run, buf_write + buf_next", write_ms, mbytes / write_ms * 1e3);
  std::printf("%-34s %10.2f %10.0f\n", "  peer: std::fill", fill_ms, mbytes / fill_ms * 1e3);
  std::printf("%-34s %10.2f %10.0f\n", "periods, buf_copy", copy_ms, mbytes / copy_ms * 1e3);
  std::printf("%-34s %10.2f %10.0f\n", "periods, buf_copy_run", run_ms, mbytes / run_ms * 1e3);
  std::printf("%-34s %10.2f %10.0f\n", "  peer: memcpy per period", memcpy_ms, mbytes / memcpy_ms * 1e3);
  return 0;
}
