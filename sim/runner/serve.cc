// SPDX-License-Identifier: GPL-2.0-or-later
#include "serve.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace iiosim {

namespace {

// iiod stops accepting at once on SIGTERM but then waits for its mDNS
// announcer, which keeps retrying the absent avahi daemon for about a
// minute. It holds nothing that a kill would lose (the board saves every
// accepted write to the state file at once, and the trace and capture
// are written as they happen), so after this grace it gets SIGKILL.
constexpr long kGraceMs = 1000;

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int serve_board(const char* iiod) {
  // The runner reaps iiod itself, whatever disposition it inherited.
  signal(SIGCHLD, SIG_DFL);
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&stops, signal);
  // Blocked before the fork, so that no stop is missed between the fork
  // and the wait; the child unblocks them before running iiod.
  sigprocmask(SIG_BLOCK, &stops, &previous);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "iiosim-run: cannot start %s: %s\n", iiod, std::strerror(errno));
    return 126;
  }
  if (child == 0) {
    // A runner killed outright takes iiod with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execl(iiod, iiod, static_cast<char*>(nullptr));
    const int error = errno;
    std::fprintf(stderr, "iiosim-run: cannot run %s: %s\n", iiod, std::strerror(error));
    _exit(error == ENOENT ? 127 : 126);
  }

  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&stops, &info) < 0) continue;  // EINTR
    int status = 0;
    if (info.si_signo == SIGCHLD) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) return exit_status(status);
      continue;
    }
    break;  // asked to stop
  }

  kill(child, SIGTERM);
  const sigset_t child_ended = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    return set;
  }();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kGraceMs / 1000;
  deadline.tv_nsec += (kGraceMs % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    if (waitpid(child, nullptr, WNOHANG) == child) return 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long left_ns = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
    if (left_ns <= 0) break;
    const timespec left{left_ns / 1000000000L, left_ns % 1000000000L};
    sigtimedwait(&child_ended, nullptr, &left);
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace iiosim
