// SPDX-License-Identifier: GPL-2.0-or-later
// Timing for the benchmarks: the best of repeated runs on the monotonic clock.
#pragma once

#include <time.h>

#include <algorithm>

inline double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The best of several runs of `work`: at least three, repeated until about
// `for_ms` have passed.
template <typename Work>
double best_ms(Work work, double for_ms = 300.0) {
  double best = 1e300;
  const double until = now_ms() + for_ms;
  int runs = 0;
  do {
    const double start = now_ms();
    work();
    best = std::min(best, now_ms() - start);
    ++runs;
  } while (runs < 3 || (now_ms() < until && runs < 1000));
  return best;
}
