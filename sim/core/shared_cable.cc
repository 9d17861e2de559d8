// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/shared_cable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace iiosim {

namespace {

// Every record and sample is written before `added` counts it: a push
// cut short by its process's death is simply not there.
class cable_lock {
 public:
  explicit cable_lock(cable_area& area) : area_(area) {
    // EOWNERDEAD still gives this caller the mutex. Unless it is marked consistent before the
    // unlock, every later lock attempt fails with ENOTRECOVERABLE.
    if (pthread_mutex_lock(&area_.mutex) == EOWNERDEAD) pthread_mutex_consistent(&area_.mutex);
  }
  ~cable_lock() { pthread_mutex_unlock(&area_.mutex); }
  cable_lock(const cable_lock&) = delete;
  cable_lock& operator=(const cable_lock&) = delete;

 private:
  cable_area& area_;
};

class shared_history final : public tx_history {
 public:
  explicit shared_history(cable_area& area) : area_(area) {}

  void add(sent_span span) override {
    const sent_samples& sent = *span.samples;
    const std::uint64_t samples = sent.iq.size() / 2;
    if (samples == 0 || samples > kCableSamples) return;
    const self_id me = self();
    const cable_lock held(area_);
    const std::uint64_t at = area_.written;
    for (std::uint64_t done = 0; done < samples;) {
      const std::uint64_t slot = (at + done) % kCableSamples;
      const std::uint64_t part = std::min(samples - done, kCableSamples - slot);
      std::memcpy(&area_.ring[2 * slot], &sent.iq[2 * done], 4 * part);
      done += part;
    }
    cable_span_record& record = area_.spans[area_.added % kCableSpans];
    record = {span.start, span.end, at, samples, sent.conditions.rate_hz, sent.conditions.lo_hz,
              sent.conditions.gain_db, sent.cyclic ? 1u : 0u, me.pid, me.start};
    // A sender that dies between these two steps leaves ring space that no record refers to; the
    // next push simply starts after it.
    area_.written = at + samples;
    ++area_.added;
  }

  void close_cyclic(std::uint64_t position) override {
    const self_id me = self();
    const cable_lock held(area_);
    for_each_kept([&](cable_span_record& r) {
      // The owner is matched by pid, so other processes' open blocks play on. A position before
      // the block's start closes it as an empty span instead of one that ends before it begins.
      if (r.end == kOpenEnd && r.owner_pid == me.pid) r.end = std::max(position, r.start);
    });
  }

  std::vector<sent_span> overlapping(std::uint64_t from, std::uint64_t to) const override {
    const self_id me = self();
    const cable_lock held(area_);
    std::vector<sent_span> found;
    for_each_kept([&](cable_span_record& r) {
      // The end is written into the shared record, so every process sees it from then on. With
      // start 0 and a query from 1000, the block ends at 1000: this call skips it, while a later
      // query of 0 to 1000 still finds it.
      if (r.end == kOpenEnd && !sender_alive(r, me)) r.end = std::max(from, r.start);  // it went with its sender
      if (r.start >= to || r.end <= from) return;
      // The samples are copied out while the lock is held, so the caller's span stays whole when
      // later pushes reuse the ring.
      auto sent = std::make_shared<sent_samples>();
      sent->iq.resize(2 * r.samples);
      for (std::uint64_t done = 0; done < r.samples;) {
        const std::uint64_t slot = (r.data_at + done) % kCableSamples;
        const std::uint64_t part = std::min(r.samples - done, kCableSamples - slot);
        std::memcpy(&sent->iq[2 * done], &area_.ring[2 * slot], 4 * part);
        done += part;
      }
      sent->conditions = {r.rate_hz, r.lo_hz, r.gain_db};
      sent->cyclic = r.cyclic != 0;
      found.push_back({std::move(sent), r.start, r.end});
    });
    return found;
  }

 private:
  // The records whose samples the ring still holds, oldest first.
  template <class Visit>
  void for_each_kept(Visit visit) const {
    // Older records have lost their slot to newer ones: after 1030 pushes the walk starts at push
    // 6, as pushes 0 to 5 were replaced by 1024 to 1029.
    const std::uint64_t first = area_.added > kCableSpans ? area_.added - kCableSpans : 0;
    for (std::uint64_t k = first; k < area_.added; ++k) {
      cable_span_record& r = area_.spans[k % kCableSpans];
      if (r.data_at + kCableSamples < area_.written) continue;  // overwritten since
      visit(r);
    }
  }

  static bool sender_alive(const cable_span_record& r, const self_id& me) {
    // A pid can be used again by a later process, so the start time must match too. For another
    // process, a recorded start of 0 counts as dead.
    if (r.owner_pid == me.pid) return r.owner_start == me.start;
    return r.owner_start != 0 && process_start_time(r.owner_pid) == r.owner_start;
  }

  cable_area& area_;
};

}  // namespace

void start_cable(cable_area& area) {
  area.options_set = 0;
  area.written = 0;
  // With no pushes counted, the walk over the records visits none, so old records and samples need
  // no clearing.
  area.added = 0;
  area.received_until.store(0);
  const auto now = std::chrono::steady_clock::now();
  area.origin_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
  // The anchor gets the same `now` as the origin, so both count from one instant.
  start_shared_anchor(area.clock, now);
}

std::chrono::steady_clock::time_point cable_origin(const cable_area& area) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(area.origin_ns.load()));
}

void agree_on_cable(cable_area& area, cable_options& options) {
  const cable_lock held(area);
  if (area.options_set == 0) {
    area.connected = options.connected ? 1 : 0;
    area.delay_samples = options.delay_samples;
    area.loss_db = options.loss_db;
    // Set after the values, so a context that dies partway leaves the flag at 0 and the next one
    // fills them all in.
    area.options_set = 1;
    return;
  }
  options.connected = area.connected != 0;
  options.delay_samples = area.delay_samples;
  options.loss_db = area.loss_db;
}

std::unique_ptr<tx_history> make_shared_history(cable_area& area) { return std::make_unique<shared_history>(area); }

}  // namespace iiosim
