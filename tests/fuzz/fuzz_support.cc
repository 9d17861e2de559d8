// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AD9361_config.h"

std::jmp_buf shutdown_jump;
bool shutdown_armed = false;

// The programs' exit path, here a way back to the target. Reached from
// outside FUZZ_RUN it is a fault of the target itself.
void shutdown() {
  if (!shutdown_armed) std::abort();
  exitCode = 1;
  std::longjmp(shutdown_jump, 1);
}

// The unit set-up is not under test: a buffer is never created.
void RF_unit_create_buffer(RF_unit* unit, long long, uint8_t) { unit->buffer = nullptr; }

namespace {

// The streams opened and the line buffers grown during a run that the run
// has not released yet.
std::vector<FILE*> streams_open;
std::vector<void*> lines_held;

void note_line(char* before, char* after) {
  if (!shutdown_armed || after == before) return;
  std::erase(lines_held, static_cast<void*>(before));
  lines_held.push_back(after);
}

}  // namespace

extern "C" FILE* __real_fdopen(int fd, const char* mode);
extern "C" int __real_fclose(FILE* file);

extern "C" FILE* __wrap_fdopen(int fd, const char* mode) {
  FILE* file = __real_fdopen(fd, mode);
  // Only the code under test: libFuzzer opens its own output this way too.
  if (file != nullptr && shutdown_armed) streams_open.push_back(file);
  return file;
}

extern "C" int __wrap_fclose(FILE* file) {
  std::erase(streams_open, file);
  return __real_fclose(file);
}

// getline is an inline call of __getdelim when optimising, so both.
extern "C" ssize_t __real_getline(char** line, size_t* capacity, FILE* file);
extern "C" ssize_t __real___getdelim(char** line, size_t* capacity, int delimiter, FILE* file);
extern "C" void __real_free(void* block);

extern "C" ssize_t __wrap_getline(char** line, size_t* capacity, FILE* file) {
  char* const before = *line;
  const ssize_t got = __real_getline(line, capacity, file);
  note_line(before, *line);
  return got;
}

extern "C" ssize_t __wrap___getdelim(char** line, size_t* capacity, int delimiter, FILE* file) {
  char* const before = *line;
  const ssize_t got = __real___getdelim(line, capacity, delimiter, file);
  note_line(before, *line);
  return got;
}

extern "C" void __wrap_free(void* block) {
  if (shutdown_armed && block != nullptr) std::erase(lines_held, block);
  __real_free(block);
}

void close_left_open() {
  for (FILE* file : streams_open) __real_fclose(file);
  streams_open.clear();
  for (void* block : lines_held) __real_free(block);
  lines_held.clear();
}
