// What every fuzz target shares: a private working directory, the input
// written to a file there (the code under test reads files by name), and a
// shutdown path that returns to the target instead of ending the process.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

extern std::jmp_buf shutdown_jump;
extern bool shutdown_armed;

// Runs `statement`; a check that fails inside it reaches shutdown, which
// jumps back here. Files the statement left open are closed afterwards.
#define FUZZ_RUN(statement)                  \
  do {                                       \
    const fd_snapshot open_before;           \
    if (setjmp(shutdown_jump) == 0) {        \
      shutdown_armed = true;                 \
      statement;                             \
    }                                        \
    shutdown_armed = false;                  \
    open_before.close_new();                 \
  } while (0)

// The descriptors open at construction, so that those a failed run left
// open can be closed.
struct fd_snapshot {
  static constexpr int kChecked = 64;
  bool open[kChecked];
  fd_snapshot();
  void close_new() const;
};

// Makes and enters a fresh working directory for this process (once).
void enter_work_dir();
// Writes the input to `name` in the working directory.
void write_input(const char* name, const uint8_t* data, size_t size);
void write_text(const char* name, const std::string& text);
