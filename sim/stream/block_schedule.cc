// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/block_schedule.h"

#include <algorithm>

namespace iiosim {

receive_schedule::receive_schedule(std::uint64_t start, std::uint64_t block_samples, unsigned blocks)
    : block_samples_(std::max<std::uint64_t>(block_samples, 1)), fill_start_(start), idle_(blocks < 1 ? 0 : blocks - 1) {}

// The hardware's progress up to `now`: at most one step per block.
void receive_schedule::advance(std::uint64_t now) {
  while (filling_ && fill_start_ + block_samples_ <= now) {
    filled_.push_back(fill_start_);
    if (idle_ > 0) {
      --idle_;
      fill_start_ += block_samples_;
    } else {
      filling_ = false;
      stopped_at_ = fill_start_ + block_samples_;
    }
  }
}

void receive_schedule::give_back(std::uint64_t now) {
  advance(now);
  if (!held_) return;
  held_ = false;
  if (filling_) {
    ++idle_;
    return;
  }
  // The hardware had stopped: it starts again now, what came meanwhile is lost.
  filling_ = true;
  fill_start_ = std::max(now, stopped_at_);
  lost_ += fill_start_ - stopped_at_;
}

std::uint64_t receive_schedule::ready_at(std::uint64_t now) {
  advance(now);
  if (!filled_.empty() || !filling_) return now;
  return fill_start_ + block_samples_;
}

std::uint64_t receive_schedule::take(std::uint64_t now) {
  advance(now);
  if (filled_.empty()) return fill_start_;  // not ready: the caller waits first
  const std::uint64_t start = filled_.front();
  filled_.pop_front();
  held_ = true;
  return start;
}

std::uint64_t send_schedule::next_start(std::uint64_t now) const { return started_ ? std::max(end_, now) : now; }

std::uint64_t send_schedule::free_after_push(std::uint64_t now, std::uint64_t samples) const {
  // The blocks still queued at `now`, then this one.
  std::deque<std::uint64_t> ends;
  for (const std::uint64_t end : queued_)
    if (end > now) ends.push_back(end);
  ends.push_back(next_start(now) + samples);
  // The program holds one block; the others may all be queued.
  if (ends.size() <= blocks_ - 1) return now;
  return ends[ends.size() - blocks_];
}

queued_block send_schedule::push(std::uint64_t now, std::uint64_t samples) {
  while (!queued_.empty() && queued_.front() <= now) queued_.pop_front();
  const std::uint64_t start = next_start(now);
  const std::uint64_t gap = started_ ? start - end_ : 0;
  zeros_ += gap;
  started_ = true;
  end_ = start + samples;
  queued_.push_back(end_);
  // Blocks past the queue's depth have been handed back already.
  while (queued_.size() > blocks_) queued_.pop_front();
  return {start, gap};
}

}  // namespace iiosim
