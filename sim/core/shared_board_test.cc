// SPDX-License-Identifier: GPL-2.0-or-later
// The shared segment itself: a process killed holding its lock, holders
// that died or only linger as zombies, a board of another kind, and a
// segment that is not this user's own; the cable in it: a sender killed
// holding its lock or while its cyclic block plays, and its ring's bound.
#include "core/shared_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/shared_cable.h"

namespace iiosim {
namespace {

class SharedSegment : public ::testing::Test {
 protected:
  void TearDown() override { shm_unlink(board_segment_name(geteuid(), name).c_str()); }

  std::unique_ptr<shared_board> attach(const std::string& kind = "ad9361") {
    std::string error;
    int error_number = 0;
    auto board = shared_board::attach(
        name, kind, [](bool&) { return std::string("a/b=c\n"); }, error, error_number);
    last_error = error;
    return board;
  }

  // A child that runs `body` and then waits to be killed; the test reads
  // one byte once the body is done.
  pid_t child_that(const std::function<void()>& body) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      (void)!write(ready[1], "r", 1);
      for (;;) pause();
    }
    char byte;
    close(ready[1]);
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return pid;
  }

  std::string name = "segment-test-" + std::to_string(getpid());
  std::string last_error;
};

TEST_F(SharedSegment, ProcessKilledHoldingTheLockLeavesItUsable) {
#ifdef SUITE_UNDER_EMULATOR
  // qemu-user keeps no robust-futex list for its guest, so the kernel never
  // hands the lock on with EOWNERDEAD there: the test would wait for ever.
  GTEST_SKIP() << "the emulator gives robust locks no owner-died hand-over";
#endif
  auto board = attach();
  ASSERT_NE(board, nullptr) << last_error;
  const pid_t pid = child_that([&] {
    shared_board* own = attach().release();  // attached, and the lock held, until killed
    new shared_board::lock(*own);
  });
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  board_view view;
  std::string seen;
  {
    const shared_board::lock held(*board);  // the robust lock comes back to us
    board->catch_up(view, [&](std::string_view text) { seen = text; }, [](std::string_view) {});
    EXPECT_TRUE(board->append(view, std::string_view("key\0value", 9), [] { return std::string(); }));
  }
  EXPECT_EQ(seen, "a/b=c\n");
  // And it stays usable for the next.
  auto next = attach();
  ASSERT_NE(next, nullptr) << last_error;
  board_view other;
  int records = 0;
  const shared_board::lock held(*next);
  next->catch_up(other, [](std::string_view) {}, [&](std::string_view) { ++records; });
  EXPECT_EQ(records, 1);
}

TEST_F(SharedSegment, DeviceHeldByADeadOrZombieProcessIsFree) {
  struct row {
    const char* what;
    bool reaped;  // else only a zombie is left
  };
  for (const row r : {row{"reaped", true}, row{"zombie", false}}) {
    SCOPED_TRACE(r.what);
    auto board = attach();
    ASSERT_NE(board, nullptr) << last_error;
    const pid_t pid = child_that([&] {
      auto own = attach();
      if (own->claim_device(5) != 0) _exit(1);
      own.release();  // left attached and holding, as a killed process leaves it
    });
    EXPECT_EQ(board->claim_device(5), -EBUSY);
    EXPECT_EQ(board->claim_device(6), 0);  // another device is free
    kill(pid, SIGKILL);
    if (r.reaped) {
      waitpid(pid, nullptr, 0);
    } else {
      siginfo_t info{};
      waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // dead, not reaped
    }
    EXPECT_EQ(board->claim_device(5), 0);
    EXPECT_EQ(board->claim_device(5), -EBUSY);  // now this process holds it
    board->release_device(5);
    board->release_device(6);
    EXPECT_EQ(board->claim_device(5), 0);
    board->release_device(5);
    if (!r.reaped) waitpid(pid, nullptr, 0);
  }
}

TEST_F(SharedSegment, BoardOfAnotherKindIsRefusedWhileInUse) {
  auto board = attach("ad9361");
  ASSERT_NE(board, nullptr) << last_error;
  EXPECT_EQ(attach("pluto"), nullptr);
  EXPECT_NE(last_error.find("runs as a ad9361 board, not pluto"), std::string::npos) << last_error;
  board.reset();
  EXPECT_NE(attach("pluto"), nullptr) << last_error;  // a fresh board once nobody uses it
}

TEST_F(SharedSegment, SegmentOthersMayOpenIsRefused) {
  const std::string path = board_segment_name(geteuid(), name);
  const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);
  EXPECT_EQ(attach(), nullptr);
  EXPECT_NE(last_error.find("not this user's board"), std::string::npos) << last_error;
}

// One push of `samples` samples whose words all hold `value`.
sent_span block(std::uint64_t start, std::uint64_t samples, std::int16_t value, bool cyclic) {
  auto sent = std::make_shared<sent_samples>();
  sent->iq.assign(2 * samples, value);
  sent->conditions = {1e6, 2'400'000'000, 0};
  sent->cyclic = cyclic;
  return {sent, start, cyclic ? kOpenEnd : start + samples};
}

// A cyclic block plays while its sender lives; a sender killed (holding
// the cable's lock or not) ends it where the receiver got to, and the
// cable takes the next push.
TEST_F(SharedSegment, CyclicBlockEndsWithItsKilledSender) {
  for (const bool holds_lock : {false, true}) {
#ifdef SUITE_UNDER_EMULATOR
    if (holds_lock) continue;  // qemu-user never hands a dead owner's robust lock on
#endif
    SCOPED_TRACE(holds_lock ? "killed holding the lock" : "killed while sending");
    auto board = attach();
    ASSERT_NE(board, nullptr) << last_error;
    const auto history = make_shared_history(board->cable());
    const pid_t pid = child_that([&] {
      shared_board* own = attach().release();
      make_shared_history(own->cable())->add(block(0, 100, 7, true));
      if (holds_lock) pthread_mutex_lock(&own->cable().mutex);
    });
    if (!holds_lock) {
      const auto playing = history->overlapping(1000, 2000);
      ASSERT_EQ(playing.size(), 1u);
      EXPECT_EQ(playing[0].end, kOpenEnd);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(history->overlapping(1000, 2000).empty());
    const auto heard = history->overlapping(0, 1000);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].end, 1000u);
    EXPECT_EQ(heard[0].samples->iq, std::vector<std::int16_t>(200, 7));
    history->add(block(2000, 10, 9, false));
    const auto next = history->overlapping(2000, 2010);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].samples->iq[0], 9);
  }
}

// The ring keeps the newest samples: a push whose samples were written
// over is gone, the others come back whole (across the ring's end too),
// and a push larger than the ring is not kept.
TEST_F(SharedSegment, CableKeepsTheNewestSamplesOfItsRing) {
  auto board = attach();
  ASSERT_NE(board, nullptr) << last_error;
  const auto history = make_shared_history(board->cable());
  constexpr std::uint64_t third = kCableSamples / 3;
  for (std::int16_t k = 0; k < 4; ++k) history->add(block(k * third, third, static_cast<std::int16_t>(k + 1), false));
  history->add(block(10 * kCableSamples, kCableSamples + 1, 99, false));
  const auto kept = history->overlapping(0, 10 * kCableSamples + 10);
  ASSERT_EQ(kept.size(), 3u);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(kept[k].start, (k + 1) * third);
    EXPECT_EQ(kept[k].samples->iq, std::vector<std::int16_t>(2 * third, static_cast<std::int16_t>(k + 2)));
  }
}

}  // namespace
}  // namespace iiosim
