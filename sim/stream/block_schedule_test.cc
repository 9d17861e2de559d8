// SPDX-License-Identifier: GPL-2.0-or-later
// Where the DMA puts the blocks of a buffer on the board's sample clock,
// and the clock itself.
#include <gtest/gtest.h>

#include "stream/block_schedule.h"
#include "stream/sample_clock.h"

namespace iiosim {
namespace {

using namespace std::chrono_literals;

// 1000-sample blocks, four of them; positions in samples.
TEST(SendSchedule, PushWaitsOnlyWhenEveryOtherBlockIsQueued) {
  send_schedule queue(4);
  const std::uint64_t t0 = 100'000;
  for (std::uint64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(queue.free_after_push(t0, 1000), t0);
    EXPECT_EQ(queue.push(t0, 1000).start, t0 + k * 1000);
  }
  // The fourth push waits until the first block is out.
  EXPECT_EQ(queue.free_after_push(t0, 1000), t0 + 1000);
  EXPECT_EQ(queue.push(t0, 1000).start, t0 + 3000);
  EXPECT_EQ(queue.free_after_push(t0 + 1000, 1000), t0 + 2000);
  EXPECT_EQ(queue.push(t0 + 1000, 1000).start, t0 + 4000);
  EXPECT_FALSE(queue.underflowed());
}

TEST(SendSchedule, ALatePushUnderflowsAndStartsWhereTheClockStands) {
  send_schedule queue(4);
  EXPECT_EQ(queue.push(500, 1000).start, 500);  // the stream starts with the first push: no gap
  EXPECT_EQ(queue.push(700, 1000).gap, 0u);
  // The queue ran dry at 2500; the push at 6000 follows 3500 zeros.
  const queued_block late = queue.push(6000, 1000);
  EXPECT_EQ(late.start, 6000u);
  EXPECT_EQ(late.gap, 3500u);
  EXPECT_TRUE(queue.underflowed());
  EXPECT_EQ(queue.underflowed_samples(), 3500u);
  // Idle hardware takes three blocks again without a wait.
  EXPECT_EQ(queue.free_after_push(6000, 1000), 6000u);
  EXPECT_EQ(queue.push(6000, 1000).start, 7000u);
  EXPECT_EQ(queue.push(6000, 1000).start, 8000u);
  EXPECT_EQ(queue.free_after_push(6000, 1000), 7000u);
}

TEST(SendSchedule, DepthFollowsTheBlockCount) {
  // One block: the program waits for its own block to go out.
  send_schedule one(1);
  EXPECT_EQ(one.free_after_push(0, 1000), 1000u);
  // Two blocks: one push goes straight in.
  send_schedule two(2);
  EXPECT_EQ(two.free_after_push(0, 1000), 0u);
  two.push(0, 1000);
  EXPECT_EQ(two.free_after_push(0, 1000), 1000u);
}

TEST(ReceiveSchedule, BlocksFollowEachOtherWhileTheProgramKeepsUp) {
  receive_schedule rx(10'000, 1000, 4);
  EXPECT_EQ(rx.ready_at(10'000), 11'000u);
  for (std::uint64_t k = 0; k < 20; ++k) {
    const std::uint64_t now = 11'000 + k * 1000;
    rx.give_back(now);
    ASSERT_EQ(rx.ready_at(now), now);
    EXPECT_EQ(rx.take(now), 10'000 + k * 1000);
  }
  EXPECT_FALSE(rx.overflowed());
}

TEST(ReceiveSchedule, ASlowProgramLosesTheSamplesUntilItGivesABlockBack) {
  // Four blocks from 0; the program takes the first at 1000, then sleeps.
  receive_schedule rx(0, 1000, 4);
  rx.give_back(1000);
  EXPECT_EQ(rx.take(1000), 0u);
  // The other three are filled by 4000; the hardware stops there.
  rx.give_back(9500);
  EXPECT_EQ(rx.lost(), 5500u);
  EXPECT_TRUE(rx.overflowed());
  // The three filled blocks come at once, then the one started at 9500.
  for (const std::uint64_t start : {1000u, 2000u, 3000u}) {
    EXPECT_EQ(rx.ready_at(9500), 9500u);
    EXPECT_EQ(rx.take(9500), start);
    rx.give_back(9500);
  }
  EXPECT_EQ(rx.ready_at(9500), 10'500u);
  EXPECT_EQ(rx.take(10'500), 9500u);
  // Keeping up again loses nothing more.
  rx.give_back(10'500);
  EXPECT_EQ(rx.lost(), 5500u);
}

TEST(ReceiveSchedule, AGiveBackWithoutAHeldBlockChangesNothing) {
  // A refill that timed out retries: its block went back once only.
  receive_schedule rx(0, 1000, 2);
  rx.give_back(1000);
  EXPECT_EQ(rx.take(1000), 0u);
  rx.give_back(1500);
  rx.give_back(1500);
  EXPECT_EQ(rx.take(2000), 1000u);
  rx.give_back(3000);
  EXPECT_EQ(rx.take(3000), 2000u);
  EXPECT_FALSE(rx.overflowed());
}

TEST(SampleClock, CountsPeriodsAtTheRateAndContinuesAcrossRateChanges) {
  const auto t0 = sample_clock::clock::time_point{} + 1000s;
  sample_clock board(t0);
  EXPECT_EQ(board.position_at(t0 - 1s, 2'500'000), 0u);
  EXPECT_EQ(board.position_at(t0 + 1s, 2'500'000), 2'500'000u);
  EXPECT_EQ(board.position_at(t0 + 1s + 399ns, 2'500'000), 2'500'000u);
  EXPECT_EQ(board.position_at(t0 + 1s + 400ns, 2'500'000), 2'500'001u);
  // The instant a position is reached, to the nanosecond, rounded up.
  EXPECT_EQ(board.time_of(2'500'001), t0 + 1s + 400ns);
  EXPECT_EQ(board.time_of(1), t0 + 400ns);
  // A day at the highest rate: no overflow.
  EXPECT_EQ(board.position_at(t0 + 86400s, 2'500'000), 86400ull * 2'500'000);
  // Twice the rate from here on: the count goes on from where it stands.
  sample_clock fresh(t0);
  fresh.position_at(t0 + 2s, 1'000'000);
  EXPECT_EQ(fresh.position_at(t0 + 2s, 30'720'000), 2'000'000u);
  EXPECT_EQ(fresh.position_at(t0 + 3s, 30'720'000), 32'720'000u);
  EXPECT_EQ(fresh.time_of(32'720'000), t0 + 3s);
}

// Clocks sharing an anchor (the board's contexts in several processes)
// agree after a rate change that only one of them saw happen: the other
// counts on from the same anchor instead of from the origin.
TEST(SampleClock, ClocksSharingAnAnchorAgreeAcrossARateChange) {
  const auto t0 = sample_clock::clock::time_point{} + 1000s;
  shared_clock_anchor anchor;
  start_shared_anchor(anchor, t0);
  sample_clock first(t0 + 5s), second(t0 + 7s);  // their own origins give way to the anchor's
  first.share(anchor);
  second.share(anchor);
  EXPECT_EQ(first.position_at(t0 + 2s, 1'000'000), 2'000'000u);
  EXPECT_EQ(first.position_at(t0 + 2s, 30'720'000), 2'000'000u);  // the rate changes here
  EXPECT_EQ(second.position_at(t0 + 3s, 30'720'000), 32'720'000u);
  EXPECT_EQ(second.time_of(32'720'000), t0 + 3s);
  EXPECT_EQ(first.time_of(32'720'000), t0 + 3s);
  // Back to the first rate, seen first by the other clock.
  EXPECT_EQ(second.position_at(t0 + 4s, 1'000'000), 63'440'000u);
  EXPECT_EQ(first.position_at(t0 + 5s, 1'000'000), 64'440'000u);
}

}  // namespace
}  // namespace iiosim
