// SPDX-License-Identifier: GPL-2.0-or-later
// The board's sample clock: the number of sample periods since the board
// came up, at the sampling rate of the moment. Every block of every buffer
// has its place on it, so a test (or the receiver hearing the
// transmitter) can line blocks up to the sample. A new rate continues the
// count from where it stands. Safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace iiosim {

class sample_clock {
 public:
  using clock = std::chrono::steady_clock;

  explicit sample_clock(clock::time_point origin) : anchor_time_(origin) {}
  // Counts from `origin` again, as a clock that another one shares its
  // origin with (before any use).
  void restart_from(clock::time_point origin);

  // Sample periods completed at `now` at `rate_hz` (0 before the origin).
  std::uint64_t position_at(clock::time_point now, std::int64_t rate_hz);
  // The first instant at which the clock has reached `position`, at the
  // rate of the last position_at.
  clock::time_point time_of(std::uint64_t position) const;

 private:
  mutable std::mutex mutex_;
  clock::time_point anchor_time_;
  std::uint64_t anchor_position_ = 0;
  std::int64_t rate_hz_ = 0;  // 0: none seen yet
};

}  // namespace iiosim
