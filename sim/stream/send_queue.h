// SPDX-License-Identifier: GPL-2.0-or-later
// Timing of the transmit DMA queue: a non-cyclic buffer cycles through a
// few kernel blocks; once all of them are queued, a push has to wait until
// the hardware has sent the oldest one at the current sample rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace iiosim {

constexpr unsigned kKernelBlocks = 4;

class send_queue {
 public:
  using clock = std::chrono::steady_clock;

  // Queues one block of `samples` at `rate_hz`, pushed at `now`. Returns
  // the time at which a free block is handed back (`now` when one is free).
  clock::time_point queue_block(clock::time_point now, std::uint64_t samples, std::int64_t rate_hz);
  // The same time, without queuing anything.
  clock::time_point free_after(clock::time_point now, std::uint64_t samples, std::int64_t rate_hz) const {
    send_queue copy = *this;
    return copy.queue_block(now, samples, rate_hz);
  }
  // The number of kernel blocks (iio_device_set_kernel_buffers_count).
  void set_blocks(unsigned blocks) { blocks_ = blocks < 1 ? 1 : blocks; }

 private:
  std::deque<clock::time_point> sending_;  // finish times of queued blocks
  unsigned blocks_ = kKernelBlocks;
};

}  // namespace iiosim
