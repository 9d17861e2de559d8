// SPDX-License-Identifier: GPL-2.0-or-later
#include "timer.h"

#include <cstdio>

// timer_start stores a processor-time and a monotonic reading in these globals; timer_stop takes
// the second pair and prints the differences, leaving the start in place.
clock_t t1 = 0, t2 = 0;
struct timespec tw1 = {0, 0}, tw2 = {0, 0};

void timer_start() {
  t1 = clock();
  clock_gettime(CLOCK_MONOTONIC, &tw1);
}

namespace {

// For {1, 500000000} this gives 1000 + 500 = 1500 ms.
double instant_ms(const struct timespec& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) * 0.000001;
}

}  // namespace

void timer_stop() {
  t2 = clock();
  clock_gettime(CLOCK_MONOTONIC, &tw2);
  const clock_t ticks = t2 - t1;
  const double dur = static_cast<double>(ticks) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
  const double posix_wall = instant_ms(tw2) - instant_ms(tw1);
  std::printf("CPU time used (per clock()): %.2f ms\n", dur);
  std::printf("Wall time passed: %.2f ms\n\n", posix_wall);
}
