// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/send_queue.h"

#include <algorithm>

namespace iiosim {

// Keeps the queue as finish times in ascending order. Blocks finished by `now` are dropped first,
// so the size counts only blocks still being sent.
send_queue::clock::time_point send_queue::queue_block(clock::time_point now, std::uint64_t samples,
                                                      std::int64_t rate_hz) {
  while (!sending_.empty() && sending_.front() <= now) sending_.pop_front();
  const clock::time_point start = sending_.empty() ? now : std::max(now, sending_.back());
  const auto duration = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(static_cast<double>(samples) / static_cast<double>(std::max<std::int64_t>(rate_hz, 1))));
  sending_.push_back(start + duration);
  // The program holds one block; the others may all be queued.
  clock::time_point free_at = now;
  // With 4 blocks, four one-second pushes at t0 leave four finish times; the loop drops t0+1s and
  // returns it.
  while (sending_.size() > blocks_ - 1) {
    free_at = std::max(free_at, sending_.front());
    sending_.pop_front();
  }
  return free_at;
}

}  // namespace iiosim
