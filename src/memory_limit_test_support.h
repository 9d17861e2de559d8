// SPDX-License-Identifier: GPL-2.0-or-later
// Unit tests of what a failed allocation does: the statement runs in a
// child whose address space may grow only a little beyond what it uses.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Limits the address space to its present size plus `headroom` bytes.
inline void limit_memory(size_t headroom) {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit limit = {size, size};
  setrlimit(RLIMIT_AS, &limit);
}

// Whether such a limit makes an allocation of twice `headroom` fail here;
// it does not under an emulator that keeps the limit to itself, nor under
// the address sanitizer, which reserves its memory up front.
inline bool memory_limit_holds(size_t headroom) {
#if defined(__SANITIZE_ADDRESS__)
  (void)headroom;
  return false;
#else
  const pid_t child = fork();
  if (child == 0) {
    limit_memory(headroom);
    void* block = std::malloc(2 * headroom);
    _exit(block == nullptr ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}
