// SPDX-License-Identifier: GPL-2.0-or-later
// A process as the shared board records it: its pid, told apart from a
// later process with the same pid by its start time.
#pragma once

#include <atomic>
#include <cstdint>

namespace iiosim {

// pid 0: the entry is free.
struct process_id {
  std::atomic<std::int32_t> pid;
  std::atomic<std::uint64_t> start;
};

struct self_id {
  std::int32_t pid;
  std::uint64_t start;
};

// Field 22 of /proc/PID/stat; 0 when the process is gone or only a zombie
// is left of it.
std::uint64_t process_start_time(int pid);

// This process (a forked child is a process of its own).
self_id self();

// Whether the process an entry names still runs.
bool alive(const process_id& entry, const self_id& me);

// Records `me` in `entry`.
void take(process_id& entry, const self_id& me);

}  // namespace iiosim
