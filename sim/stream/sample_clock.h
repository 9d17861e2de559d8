// SPDX-License-Identifier: GPL-2.0-or-later
// The board's sample clock: the number of sample periods since the board
// came up, at the sampling rate of the moment. Every block of every buffer
// has its place on it, so a test (or the receiver hearing the
// transmitter) can line blocks up to the sample. A new rate continues the
// count from where it stands. Safe to use from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace iiosim {

// Where a clock counts from: at `time_ns` (CLOCK_MONOTONIC) it stood at
// `position`, counting at `rate_hz` (0: no rate seen yet).
struct clock_anchor_record {
  std::atomic<std::int64_t> time_ns;
  std::atomic<std::uint64_t> position;
  std::atomic<std::int64_t> rate_hz;
};

// An anchor that the clocks of several processes share (it lives in
// shared memory). Readers take no lock: a record is never changed while
// it is in force; a rate change writes the next slot under a robust lock
// and it counts once `current` moves to it, so a process dying at any
// point leaves the last complete anchor in force.
struct shared_clock_anchor {
  static constexpr unsigned kSlots = 64;
  pthread_mutex_t mutex;  // process-shared, robust: between writers only
  std::atomic<std::uint64_t> current;
  clock_anchor_record records[kSlots];
};

class sample_clock {
 public:
  using clock = std::chrono::steady_clock;

  explicit sample_clock(clock::time_point origin) : anchor_time_(origin) {}
  // Counts from `origin` again, as a clock that another one shares its
  // origin with (before any use).
  void restart_from(clock::time_point origin);
  // From here on counts by `anchor` (which must outlive the clock), as
  // every other clock of the board does: one clock's rate change moves
  // them all.
  void share(shared_clock_anchor& anchor);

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
  std::atomic<shared_clock_anchor*> shared_{nullptr};
};

// A shared anchor counting from `origin`, before any clock shares it.
void start_shared_anchor(shared_clock_anchor& anchor, sample_clock::clock::time_point origin);

}  // namespace iiosim
