// SPDX-License-Identifier: GPL-2.0-or-later
// What every fuzz target shares: a private working directory, the input
// written to a file there (the code under test reads files by name), and a
// shutdown path that returns to the target instead of ending the process.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"

extern std::jmp_buf shutdown_jump;
extern bool shutdown_armed;

// Runs `statement`; a check that fails inside it reaches shutdown, which
// jumps back here. Files and line buffers the statement left behind are
// released afterwards.
#define FUZZ_RUN(statement)           \
  do {                                \
    if (setjmp(shutdown_jump) == 0) { \
      shutdown_armed = true;          \
      statement;                      \
    }                                 \
    shutdown_armed = false;           \
    close_left_open();                \
  } while (0)

// Closes the streams that the code under test opened (fdopen) and frees
// the line buffers it grew (getline), where the run ended through the
// shutdown path before it did so itself. The link wraps fdopen, fclose,
// getline and free to keep the lists.
void close_left_open();
