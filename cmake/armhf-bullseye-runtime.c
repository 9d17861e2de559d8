// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into every binary of the self-contained board build: the two
// glibc symbols that g++ 12's libstdc++.a needs and glibc 2.31 lacks.
// libstdc++.a was compiled against glibc 2.36; the link against Debian
// 11's libc would fail on these, and nothing newer than 2.31 may be
// required of the board. Both are hidden: each binary keeps its own and
// none exports it over glibc's own on a newer board.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

// glibc 2.32's variable, which libstdc++'s reference counts and locks read
// to skip atomic operations while a process has one thread. 0 ("maybe more
// than one thread") is right in every process: libstdc++ then always takes
// the atomic path, as it did before glibc had the variable.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// glibc 2.36's, one of std::random_device's sources. Every iostream program
// links it (through the old-ABI string instances of the locale code),
// though the suite never makes a random_device. Were one made, this gives
// what glibc's does: random bits from the kernel, never a failure return.
uint32_t arc4random(void);
__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom((char*)&value + got, sizeof value - got, 0);
    if (n > 0)
      got += (size_t)n;
    else if (n < 0 && errno != EINTR)
      abort();
  }
  return value;
}
