// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/sample_clock.h"

#include <algorithm>
#include <cerrno>

namespace iiosim {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// Whole sample periods in `nanos` at `rate` (rates up to a few 10^8 Hz:
// no product overflows).
std::uint64_t periods_in(std::uint64_t nanos, std::uint64_t rate) {
  return nanos / kNanosPerSecond * rate + nanos % kNanosPerSecond * rate / kNanosPerSecond;
}

// Nanoseconds that `periods` take at `rate`, rounded up.
std::uint64_t nanos_of(std::uint64_t periods, std::uint64_t rate) {
  return periods / rate * kNanosPerSecond + (periods % rate * kNanosPerSecond + rate - 1) / rate;
}

struct anchor {
  sample_clock::clock::time_point time;
  std::uint64_t position;
  std::int64_t rate_hz;
};

sample_clock::clock::time_point from_nanos(std::int64_t nanos) {
  return sample_clock::clock::time_point(std::chrono::nanoseconds(nanos));
}

std::int64_t to_nanos(sample_clock::clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::uint64_t position_since(const anchor& a, sample_clock::clock::time_point now, std::uint64_t rate) {
  if (now <= a.time) return a.position;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - a.time).count();
  return a.position + periods_in(static_cast<std::uint64_t>(nanos), rate);
}

// The anchor for a clock asked at `now` at `rate`: the same one while the
// rate stays, else one that goes on from where the count stands.
anchor next_anchor(const anchor& a, sample_clock::clock::time_point now, std::uint64_t rate) {
  anchor next = a;
  if (a.rate_hz > 0 && now > a.time) {
    next.position = position_since(a, now, static_cast<std::uint64_t>(a.rate_hz));
    next.time = now;
  }
  next.rate_hz = static_cast<std::int64_t>(rate);
  return next;
}

// The anchor in force and its number; a record read while a writer far
// ahead reused its slot is read again.
anchor load(const shared_clock_anchor& shared, std::uint64_t& index) {
  for (;;) {
    index = shared.current.load(std::memory_order_acquire);
    const clock_anchor_record& r = shared.records[index % shared_clock_anchor::kSlots];
    const anchor a{from_nanos(r.time_ns.load()), r.position.load(), r.rate_hz.load()};
    if (shared.current.load(std::memory_order_acquire) - index < shared_clock_anchor::kSlots - 1) return a;
  }
}

}  // namespace

void start_shared_anchor(shared_clock_anchor& shared, sample_clock::clock::time_point origin) {
  // Made afresh: nobody else uses the anchor yet, and a lock left by a
  // process of the board's last life goes with it.
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&shared.mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  clock_anchor_record& r = shared.records[0];
  r.time_ns.store(to_nanos(origin));
  r.position.store(0);
  r.rate_hz.store(0);
  shared.current.store(0, std::memory_order_release);
}

void sample_clock::share(shared_clock_anchor& anchor) { shared_.store(&anchor); }

std::uint64_t sample_clock::position_at(clock::time_point now, std::int64_t rate_hz) {
  const auto rate = static_cast<std::uint64_t>(std::max<std::int64_t>(rate_hz, 1));
  if (shared_clock_anchor* shared = shared_.load()) {
    std::uint64_t index = 0;
    anchor a = load(*shared, index);
    if (static_cast<std::uint64_t>(a.rate_hz) == rate) return position_since(a, now, rate);
    // Another rate: the anchor that goes on from here, unless another
    // clock has published one for this rate meanwhile.
    if (pthread_mutex_lock(&shared->mutex) == EOWNERDEAD) pthread_mutex_consistent(&shared->mutex);
    a = load(*shared, index);
    if (static_cast<std::uint64_t>(a.rate_hz) != rate) {
      a = next_anchor(a, now, rate);
      clock_anchor_record& r = shared->records[(index + 1) % shared_clock_anchor::kSlots];
      r.time_ns.store(to_nanos(a.time));
      r.position.store(a.position);
      r.rate_hz.store(a.rate_hz);
      shared->current.store(index + 1, std::memory_order_release);
    }
    pthread_mutex_unlock(&shared->mutex);
    return position_since(a, now, rate);
  }
  std::lock_guard lock(mutex_);
  if (static_cast<std::uint64_t>(rate_hz_) != rate) {
    const anchor next = next_anchor({anchor_time_, anchor_position_, rate_hz_}, now, rate);
    anchor_time_ = next.time;
    anchor_position_ = next.position;
    rate_hz_ = next.rate_hz;
  }
  return position_since({anchor_time_, anchor_position_, rate_hz_}, now, rate);
}

void sample_clock::restart_from(clock::time_point origin) {
  std::lock_guard lock(mutex_);
  anchor_time_ = origin;
  anchor_position_ = 0;
  rate_hz_ = 0;
}

sample_clock::clock::time_point sample_clock::time_of(std::uint64_t position) const {
  anchor a{};
  if (const shared_clock_anchor* shared = shared_.load()) {
    std::uint64_t index = 0;
    a = load(*shared, index);
  } else {
    std::lock_guard lock(mutex_);
    a = {anchor_time_, anchor_position_, rate_hz_};
  }
  const auto rate = static_cast<std::uint64_t>(std::max<std::int64_t>(a.rate_hz, 1));
  if (position <= a.position) return a.time;
  return a.time + std::chrono::nanoseconds(nanos_of(position - a.position, rate));
}

}  // namespace iiosim
