// SPDX-License-Identifier: GPL-2.0-or-later
// The timing probe: its two report lines and what they measure from.
#include "timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// Runs the timer and reads its printed report back: stop_and_read captures the output of
// timer_stop, parses both figures and checks the layout, and the tests then bound the figures. The
// start readings are globals that outlast a test, so each test sets them first.
struct report {
  double cpu_ms = -1;
  double wall_ms = -1;
  bool well_formed = false;
};

report stop_and_read() {
  testing::internal::CaptureStdout();
  timer_stop();
  std::fflush(stdout);
  const std::string text = testing::internal::GetCapturedStdout();
  report r;
  int used = 0;
  const int got = std::sscanf(text.c_str(),
                              "CPU time used (per clock()): %lf ms\nWall time passed: %lf ms%n",
                              &r.cpu_ms, &r.wall_ms, &used);
  // %n is not counted in `got` and is stored only after the final "ms" matched; otherwise `used`
  // stays 0 and the comparison sees the whole text.
  r.well_formed = got == 2 && text.substr(static_cast<size_t>(used)) == "\n\n";
  // Both figures with exactly two decimals.
  char cpu[64], wall[64];
  // Formatting the parsed value again exposes another precision: "30.5" would be searched for as
  // "30.50".
  std::snprintf(cpu, sizeof cpu, "%.2f", r.cpu_ms);
  std::snprintf(wall, sizeof wall, "%.2f", r.wall_ms);
  r.well_formed = r.well_formed && text.find(std::string(": ") + cpu + " ms\n") != std::string::npos &&
                  text.find(std::string(": ") + wall + " ms\n\n") != std::string::npos;
  return r;
}

double monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
}

TEST(Timer, WithoutAStartMeasuresFromZero) {
  t1 = 0;
  tw1 = {0, 0};
  // With a zero start the wall figure is the clock reading itself, so readings on both sides
  // bracket it; the 0.01 covers rounding to two decimals.
  const double before = monotonic_ms();
  const report r = stop_and_read();
  ASSERT_TRUE(r.well_formed);
  EXPECT_GE(r.wall_ms, before - 0.01);
  EXPECT_LE(r.wall_ms, monotonic_ms() + 0.01);
  EXPECT_GE(r.cpu_ms, 0.0);
}

TEST(Timer, MeasuresTheStretchAndReportsAgainFromTheSameStart) {
  timer_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const report first = stop_and_read();
  ASSERT_TRUE(first.well_formed);
  EXPECT_GE(first.wall_ms, 30.0);
  EXPECT_LT(first.wall_ms, 5000.0);
  // Sleeping uses next to no processor time.
  EXPECT_LT(first.cpu_ms, first.wall_ms);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const report second = stop_and_read();
  ASSERT_TRUE(second.well_formed);
  EXPECT_GE(second.wall_ms, first.wall_ms + 20.0);
}

TEST(Timer, CountsProcessorTimeOfBusyWork) {
  timer_start();
  // volatile keeps the compiler from dropping the additions.
  volatile double sink = 0;
  // One twentieth of a second, 50 ms, of processor time.
  const clock_t until = clock() + CLOCKS_PER_SEC / 20;
  while (clock() < until) sink = sink + 1.0;
  const report r = stop_and_read();
  ASSERT_TRUE(r.well_formed);
  EXPECT_GE(r.cpu_ms, 50.0);
  EXPECT_GE(r.wall_ms, 49.0);
}

}  // namespace
