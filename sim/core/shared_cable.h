// SPDX-License-Identifier: GPL-2.0-or-later
// The cable between one board's transmitter and its receiver when they
// may be in different processes: the most recent transmitted samples and
// what each push was sent with, in a ring inside the board's shared
// segment, and the origin of the board's sample clock, so that every
// process counts the same positions. A lock of its own (process-shared,
// robust) keeps pushes and refills off the attribute path's lock; a
// process dying while it holds it leaves the last complete push in force.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/process_id.h"
#include "stream/loopback.h"
#include "stream/sample_clock.h"

namespace iiosim {

constexpr std::uint64_t kCableSamples = std::uint64_t{1} << 22;  // 16 MiB of I/Q words
constexpr unsigned kCableSpans = 1024;

// One push: positions [start, end) of the sample clock, its samples at
// ring counter `data_at`.
struct cable_span_record {
  std::uint64_t start;
  std::uint64_t end;  // kOpenEnd: a cyclic block whose buffer lives
  std::uint64_t data_at;
  std::uint64_t samples;
  double rate_hz;
  std::int64_t lo_hz;
  double gain_db;
  std::uint32_t cyclic;
  std::int32_t owner_pid;  // who sent it: a dead sender's cyclic block ends
  std::uint64_t owner_start;
};

struct cable_area {
  pthread_mutex_t mutex;
  std::atomic<std::int64_t> origin_ns;  // the sample clock's position 0, CLOCK_MONOTONIC
  shared_clock_anchor clock;            // where every context's clock counts from
  std::atomic<std::uint64_t> received_until;  // how far a receiver has got
  // The cable itself, as the board's first context had it.
  std::uint32_t options_set;
  std::uint32_t connected;
  std::uint64_t delay_samples;
  double loss_db;
  std::uint64_t written;  // samples ever written into the ring; sample k at k % kCableSamples
  std::uint64_t added;    // pushes ever recorded; push k at k % kCableSpans
  cable_span_record spans[kCableSpans];
  std::int16_t ring[2 * kCableSamples];
};

// A board no process uses starts its cable empty and its clock now
// (under the board's lock, with nobody else attached).
void start_cable(cable_area& area);

// The sample clock's origin as this process's steady clock gives it.
std::chrono::steady_clock::time_point cable_origin(const cable_area& area);

// The cable is the board's: the first context to get here sets it and
// every later one, in any process, takes it over in `options`.
void agree_on_cable(cable_area& area, cable_options& options);

// The history in `area`, which must outlive it. A push larger than the
// ring is not kept.
std::unique_ptr<tx_history> make_shared_history(cable_area& area);

}  // namespace iiosim
