// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/sample_clock.h"

#include <algorithm>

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

}  // namespace

std::uint64_t sample_clock::position_at(clock::time_point now, std::int64_t rate_hz) {
  const auto rate = static_cast<std::uint64_t>(std::max<std::int64_t>(rate_hz, 1));
  std::lock_guard lock(mutex_);
  const auto since = [&](std::uint64_t r) {
    if (now <= anchor_time_) return anchor_position_;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_time_).count();
    return anchor_position_ + periods_in(static_cast<std::uint64_t>(nanos), r);
  };
  if (static_cast<std::uint64_t>(rate_hz_) != rate) {
    if (rate_hz_ > 0 && now > anchor_time_) {
      anchor_position_ = since(static_cast<std::uint64_t>(rate_hz_));
      anchor_time_ = now;
    }
    rate_hz_ = static_cast<std::int64_t>(rate);
  }
  return since(rate);
}

void sample_clock::restart_from(clock::time_point origin) {
  std::lock_guard lock(mutex_);
  anchor_time_ = origin;
  anchor_position_ = 0;
  rate_hz_ = 0;
}

sample_clock::clock::time_point sample_clock::time_of(std::uint64_t position) const {
  std::lock_guard lock(mutex_);
  const auto rate = static_cast<std::uint64_t>(std::max<std::int64_t>(rate_hz_, 1));
  if (position <= anchor_position_) return anchor_time_;
  return anchor_time_ + std::chrono::nanoseconds(nanos_of(position - anchor_position_, rate));
}

}  // namespace iiosim
