// SPDX-License-Identifier: GPL-2.0-or-later
// The full FIFO that holds a program in a trace write: it must tell that
// write from a process asleep anywhere else, since the tests signal the
// program at that moment and one asleep earlier has no handler yet.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "process.h"

namespace {

// Where the child stops: each call blocks for good.
enum class stop_in { read_of_empty_pipe, write_to_other_full_fifo, write_to_the_fifo };

[[noreturn]] void stop_there(stop_in where, const temp_dir& dir) {
  char byte = '\n';
  if (where == stop_in::read_of_empty_pipe) {
    int ends[2];
    if (pipe(ends) == 0) (void)!read(ends[0], &byte, 1);
  } else {
    const int fd = open((dir / (where == stop_in::write_to_the_fifo ? "fifo" : "other")).c_str(), O_WRONLY);
    (void)!write(fd, &byte, 1);
  }
  _exit(1);
}

// The kernel names a wait channel only for a task that is off the
// processor; the child has then reached its pipe call.
bool asleep_on_a_pipe(pid_t pid) {
  return read_file("/proc/" + std::to_string(pid) + "/wchan").find("pipe_") != std::string::npos;
}

TEST(FullFifo, HoldsOnlyAWriterStoppedOnIt) {
  if (!file_exists("/proc/self/wchan")) GTEST_SKIP() << "the kernel shows no wait channels";
  const struct {
    stop_in where;
    bool held;
  } cases[] = {
      {stop_in::read_of_empty_pipe, false},
      {stop_in::write_to_other_full_fifo, false},
      {stop_in::write_to_the_fifo, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.where));
    temp_dir dir;
    full_fifo fifo(dir / "fifo");
    full_fifo other(dir / "other");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) stop_there(c.where, dir);
    bool slept = false;
    for (int wait = 0; wait < 4000 && !slept; ++wait) {
      slept = asleep_on_a_pipe(pid);
      if (!slept) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(slept);
    EXPECT_EQ(fifo.holds(pid), c.held);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

}  // namespace
