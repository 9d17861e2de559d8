// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/trace.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "host/safe_files.h"
#include "host/shared_files.h"

namespace iiosim {

std::shared_ptr<trace_log> trace_log::open(const std::string& path, std::string& error) {
  return shared_file<trace_log>(path, [&]() -> std::shared_ptr<trace_log> {
    std::string problem;
    const int fd = open_regular_or_fifo_for_writing(path, problem);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
      if (fd >= 0) problem = std::strerror(errno), close(fd);
      error = "IIOSIM_TRACE: cannot open \"" + path + "\": " + problem;
      return nullptr;
    }
    return std::make_shared<trace_log>(file, path);
  });
}

namespace {

// Writes and flushes one line. A FIFO whose reader has gone would raise
// SIGPIPE and kill the program that only traces: the signal is held back
// in this thread for the write and, if the write raised it, taken out
// again, so the failure is EPIPE like any other.
bool write_whole_line(std::FILE* file, const std::string& line) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fflush(file) == 0;
  const int error = errno;
  if (!written && error == EPIPE && !was_pending) {
    const timespec now{};
    while (sigtimedwait(&pipe_only, nullptr, &now) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

trace_log::~trace_log() { std::fclose(file_); }

void trace_log::line(const std::string& text) {
  const std::string whole = text + '\n';
  std::lock_guard lock(mutex_);
  if (!write_whole_line(file_, whole) && !failed_) {
    failed_ = true;
    const std::string message =
        "iiosim: IIOSIM_TRACE: cannot write \"" + path_ + "\": " + std::strerror(errno) + "; trace lines are lost\n";
    std::fputs(message.c_str(), stderr);
  }
}

std::string trace_value(std::string_view value) {
  std::string shown;
  shown.reserve(value.size());
  for (char c : value) {
    if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

const char* direction_word(bool output) { return output ? "out" : "in"; }

}  // namespace iiosim
