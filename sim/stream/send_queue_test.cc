// SPDX-License-Identifier: GPL-2.0-or-later
// Pacing of the transmit queue.
#include <gtest/gtest.h>

#include "stream/send_queue.h"

namespace iiosim {
namespace {

using namespace std::chrono_literals;

TEST(SendQueue, PushWaitsOnlyWhenEveryBlockIsQueued) {
  send_queue queue;
  const auto t0 = send_queue::clock::time_point{} + 100s;
  // 1000 samples at 1 kHz: one second per block.
  EXPECT_EQ(queue.queue_block(t0, 1000, 1000), t0);
  EXPECT_EQ(queue.queue_block(t0, 1000, 1000), t0);
  EXPECT_EQ(queue.queue_block(t0, 1000, 1000), t0);
  EXPECT_EQ(queue.queue_block(t0, 1000, 1000), t0 + 1s);
  EXPECT_EQ(queue.queue_block(t0 + 1s, 1000, 1000), t0 + 2s);
  // An idle hardware starts afresh: after the queue has drained, three
  // blocks go in without waiting again.
  const auto later = t0 + 60s;
  EXPECT_EQ(queue.queue_block(later, 1000, 1000), later);
  EXPECT_EQ(queue.queue_block(later, 1000, 1000), later);
  EXPECT_EQ(queue.queue_block(later, 1000, 1000), later);
  EXPECT_EQ(queue.queue_block(later, 1000, 1000), later + 1s);
}

TEST(SendQueue, BlockTimeFollowsTheRateOfEachPush) {
  send_queue queue;
  const auto t0 = send_queue::clock::time_point{} + 100s;
  queue.queue_block(t0, 2'500'000, 2'500'000);  // 1 s
  queue.queue_block(t0, 2'500'000, 5'000'000);  // 0.5 s
  queue.queue_block(t0, 2'500'000, 5'000'000);
  EXPECT_EQ(queue.queue_block(t0, 2'500'000, 5'000'000), t0 + 1s);
  EXPECT_EQ(queue.queue_block(t0 + 1s, 2'500'000, 5'000'000), t0 + 1500ms);
}

}  // namespace
}  // namespace iiosim
