// SPDX-License-Identifier: GPL-2.0-or-later
#include "checked_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/run_control.h"

namespace {

[[noreturn]] void fail_input(const char* path, const char* reason) {
  std::fprintf(stderr, " (!) Error reading \"%s\": %s\n", path, reason);
  call_shutdown(1);
}

[[noreturn]] void fail_output(const char* action, const char* path, int err) {
  std::fprintf(stderr, " (!) Error %s \"%s\": %s\n", action, path, std::strerror(err != 0 ? err : EIO));
  call_shutdown(exit_output_failed);
}

}  // namespace

FILE* open_input(const char* path) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open;
  // the mode is checked on what was opened, not on the name.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int err = errno;
    close(fd);
    fail_input(path, std::strerror(err));
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    fail_input(path, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    const int err = errno;
    close(fd);
    fail_input(path, std::strerror(err));
  }
  return file;
}

ssize_t read_line(char** line, size_t* capacity, FILE* file, const char* path) {
  const ssize_t got = getline(line, capacity, file);
  // getline reports a failed allocation without the stream's error flag:
  // only the end of the file is an end.
  if (got == -1 && (std::ferror(file) || !std::feof(file))) fail_input(path, std::strerror(errno));
  return got;
}

char* read_line(line_reader* lines, const char* path) {
  char* line = read_line(lines);
  if (line == nullptr && lines->no_memory) fail_input(path, std::strerror(ENOMEM));
  if (line == nullptr) check_read(lines->file, path);
  return line;
}

void check_read(FILE* file, const char* path) {
  if (std::ferror(file)) fail_input(path, std::strerror(errno));
}

// Truncated, not written over in place and cut at the end: that would
// cost less with a large old file (no pages to free, no flush on close),
// but a reader during the run, or after one that failed or was killed,
// would find new lines followed by old ones in a file that looks whole.
// Truncated, it holds a prefix of the new lines, on the same inode.
FILE* open_output(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) fail_output("opening", path, errno);
  return file;
}

void close_output(FILE* file, const char* path) {
  const bool flushed = std::fflush(file) == 0;
  int err = errno;
  const bool written = flushed && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed) fail_output("writing", path, err);
}
