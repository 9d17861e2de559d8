// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace iiosim {

namespace {

// Reads, replaces and opens files by path while keeping to regular files, or a FIFO where the
// caller allows one. A path is checked with lstat first; when a file is read or opened for
// writing, its descriptor is checked again with fstat, because the name can change hands in
// between. Replacement writes a temporary file and renames it over the target. Functions that
// return text give an empty one for success, those that return a descriptor give -1 and an error
// text on failure.
std::string errno_text(int error_number) { return std::strerror(error_number); }

// The temporary file has to lie in the target's own directory, since rename cannot cross file
// systems. "state" gives ".", "/state" gives "/" and "a/b/state" gives "a/b".
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of 0 bytes sets no errno, but the caller is promised one; without this line it would
    // read a stale number.
    if (n == 0) return errno = EIO, false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string check_regular_or_absent(const std::string& path, bool& absent) {
  absent = false;
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link is refused even when it points to a regular
  // file.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      absent = true;
      return {};
    }
    return errno_text(errno);
  }
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return {};
}

std::string read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text, bool& absent) {
  text.clear();
  if (std::string problem = check_regular_or_absent(path, absent); !problem.empty() || absent) return problem;
  // No link followed, no wait on a FIFO swapped in since the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The file can vanish between the check and the open, which counts as absent too.
    if (errno == ENOENT) return absent = true, std::string{};
    return errno_text(errno);
  }
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0)
    problem = errno_text(errno);
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file";
  else if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    problem = "larger than " + std::to_string(max_bytes) + " bytes";
  char chunk[65536];
  while (problem.empty()) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = errno_text(errno);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    // st_size was only a snapshot and the file may grow while it is read, so the bytes that arrive
    // are counted as well. The text exceeds max_bytes by at most one chunk before the loop ends.
    if (text.size() > max_bytes) problem = "larger than " + std::to_string(max_bytes) + " bytes";
  }
  ::close(fd);
  if (!problem.empty()) text.clear();
  return problem;
}

std::string replace_regular_file(const std::string& path, const std::string& text) {
  bool absent = false;
  if (std::string problem = check_regular_or_absent(path, absent); !problem.empty()) return path + ": " + problem;
  // mkstemp needs the six X at the end and overwrites them in place, so afterwards this string
  // holds the real name for rename and unlink.
  std::string temporary = directory_of(path) + "/." + base_of(path) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return temporary + ": " + errno_text(errno);
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text);
  // Kept at once, because close and unlink may overwrite errno before the message is built.
  int error_number = errno;
  // A delayed write error can show up only at close; the rename must not happen then, so that the
  // old file stays.
  if (::close(fd) != 0 && ok) ok = false, error_number = errno;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false, error_number = errno;
  if (ok) return {};
  ::unlink(temporary.c_str());
  return path + ": " + errno_text(error_number);
}

namespace {

int open_for_writing(const std::string& path, bool fifo_too, std::string& error) {
  const char* refused = fifo_too ? "not a regular file or FIFO" : "not a regular file";
  bool absent = false;
  if (std::string problem = check_regular_or_absent(path, absent); !problem.empty()) {
    struct stat info {};
    // Where a FIFO is allowed, a second lstat has to confirm one before the refusal is overruled;
    // every other problem stands.
    if (!fifo_too || ::lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
      error = problem == "not a regular file" ? refused : problem;
      return -1;
    }
  }
  // No link followed; a FIFO without a reader fails with ENXIO at once
  // instead of waiting.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // ELOOP comes from O_NOFOLLOW when a link has taken the name since the check, so it is worded
    // like any other refused kind.
    error = errno == ENXIO ? "a FIFO that no process reads" : errno == ELOOP ? refused : errno_text(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno_text(errno);
  } else if (S_ISREG(info.st_mode)) {
    // Emptied only now, not by O_TRUNC at the open, when the descriptor is known to be a regular
    // file.
    if (::ftruncate(fd, 0) != 0) error = errno_text(errno);
  } else if (!fifo_too || !S_ISFIFO(info.st_mode)) {
    error = refused;
  }
  // The error text doubles as the failure flag, so the caller must pass it in empty: text left
  // from an earlier call would turn a good open into -1.
  if (!error.empty()) {
    ::close(fd);
    return -1;
  }
  // Back to blocking writes.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int open_regular_for_writing(const std::string& path, std::string& error) {
  return open_for_writing(path, false, error);
}

int open_regular_or_fifo_for_writing(const std::string& path, std::string& error) {
  return open_for_writing(path, true, error);
}

}  // namespace iiosim
