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
// cost less with a large old file (no pages to free), but a reader during
// the run, or after one that failed or was killed, would find new lines
// followed by old ones in a file that looks whole. Truncated, it holds a
// prefix of the new lines, on the same inode.
//
// The cut is made through a second open file of the same inode, closed at
// once. File systems that guard files rewritten without fsync (ext4's and
// btrfs's truncate-and-rewrite heuristics) start writing such a file out at
// its next close: closed right after the cut, that close finds nothing to
// write, and the new lines go out with the ordinary writeback instead of
// being flushed as the program closes out.txt, which also lets the next
// run's cut free pages that never reached the disk. Readers see the same:
// the same inode, empty from the cut on, then the lines as they are
// written. Anything but a regular file is opened as it is, as O_TRUNC
// leaves it.
namespace {

bool cut_to_empty(int fd) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const int second = open(link, O_WRONLY | O_CLOEXEC);
  if (second < 0) return ftruncate(fd, 0) == 0;  // no /proc: cut here
  const bool cut = ftruncate(second, 0) == 0;
  const int err = errno;
  close(second);
  errno = err;
  return cut;
}

}  // namespace

FILE* open_output(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail_output("opening", path, errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && info.st_size > 0 && !cut_to_empty(fd))) {
    const int err = errno;
    close(fd);
    fail_output("opening", path, err);
  }
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    const int err = errno;
    close(fd);
    fail_output("opening", path, err);
  }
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
