// SPDX-License-Identifier: GPL-2.0-or-later
#include "run_control.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

static_assert(std::atomic<bool>::is_always_lock_free,
              "the stop flag must be safe to set from a signal handler");

std::atomic<bool> stop{false};
bool allowPtr = false;
int exitCode = 1;

namespace {

// Appends `text` to `out` at `*pos`, bounded by `cap`.
void append(char* out, size_t cap, size_t* pos, const char* text) {
  for (; *text && *pos < cap; ++text) out[(*pos)++] = *text;
}

}  // namespace

// Runs in signal context: no stdio, no allocation, one write(2).
void handle_sig(int sig) {
  char msg[160];
  size_t pos = 0;
  append(msg, sizeof msg, &pos, edition_notice_marker);
  append(msg, sizeof msg, &pos, "Waiting for process to finish... Got signal ");
  char digits[16];
  size_t n = 0;
  unsigned magnitude = sig < 0 ? 0u - static_cast<unsigned>(sig) : static_cast<unsigned>(sig);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (sig < 0 && pos < sizeof msg) msg[pos++] = '-';
  while (n > 0 && pos < sizeof msg) msg[pos++] = digits[--n];
  if (pos < sizeof msg) msg[pos++] = '\n';
  // The interrupted code may be about to report its own errno.
  const int saved_errno = errno;
  ssize_t ignored = write(STDOUT_FILENO, msg, pos);
  (void)ignored;
  errno = saved_errno;
  stop.store(true);
}

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = handle_sig;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a signal during set-up must not cut a read or write short
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A hangup that the caller ignores (nohup) stays ignored: the run then
    // outlives its terminal, as asked.
    struct sigaction inherited = {};
    if (sig == SIGHUP && sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void set_exit(int exit_code) { exitCode = exit_code; }

void allow_null_ptr(bool yes) { allowPtr = yes; }

void call_shutdown(int exit_code) {
  exitCode = exit_code;
  shutdown();
}
