// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/process_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace iiosim {

// The file is opened relative to /proc, so that an emulator which makes up
// its guest's own /proc/self/stat (and with it a start time of 0) is not
// asked: every process must read the same figure for the same process.
std::uint64_t process_start_time(int pid) {
  char path[32];
  std::snprintf(path, sizeof path, "%d/stat", pid);
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
  close(proc);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* at = std::strrchr(text, ')');
  if (at == nullptr || at[1] != ' ') return 0;
  at += 2;
  if (*at == 'Z' || *at == 'X') return 0;
  for (int field = 3; field < 22; ++field) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return 0;
    ++at;
  }
  return std::strtoull(at, nullptr, 10);
}

self_id self() {
  // Kept per pid: every push asks, and a forked child gets a pid of its own.
  static std::atomic<std::int32_t> cached_pid{0};
  static std::atomic<std::uint64_t> cached_start{0};
  const int pid = getpid();
  if (cached_pid.load() == pid) return {pid, cached_start.load()};
  const std::uint64_t start = process_start_time(pid);
  cached_start.store(start);
  cached_pid.store(pid);
  return {pid, start};
}

bool alive(const process_id& entry, const self_id& me) {
  const std::int32_t pid = entry.pid.load();
  if (pid == 0) return false;
  const std::uint64_t start = entry.start.load();
  if (pid == me.pid) return start == me.start;
  return start != 0 && process_start_time(pid) == start;
}

void take(process_id& entry, const self_id& me) {
  entry.start = me.start;
  entry.pid = me.pid;  // last: a half-made entry is free or dead
}

}  // namespace iiosim
