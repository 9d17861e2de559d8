// SPDX-License-Identifier: GPL-2.0-or-later
// The shared segment itself: a process killed holding its lock, holders
// that died or only linger as zombies, a board of another kind, and a
// segment that is not this user's own.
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

}  // namespace
}  // namespace iiosim
