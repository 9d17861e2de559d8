// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/served_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace iiosim::testing {

namespace {

// The file must exist already, and the text has to go out in a single write, as the kernel
// requires for the ID maps.
bool write_text(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return ok;
}

// The list borrows the words' storage, so `words` must outlive it; the closing null is what
// posix_spawn stops at.
std::vector<char*> pointers(const std::vector<std::string>& words) {
  std::vector<char*> list;
  for (const std::string& word : words) list.push_back(const_cast<char*>(word.c_str()));
  list.push_back(nullptr);
  return list;
}

}  // namespace

// Moves the calling process into a new network namespace, through a user namespace when it lacks
// the privilege. Returns an empty string on success, else the reason. Call it before starting
// threads: a multithreaded process cannot enter a new user namespace.
std::string enter_own_network() {
  if (unshare(CLONE_NEWNET) != 0) {
    const std::string refused = std::string("unshare: ") + std::strerror(errno);
    // Read before the switch, because inside an unmapped user namespace these calls no longer give
    // the real IDs.
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return refused;
    // An unprivileged process may write gid_map only after setgroups is denied. User 1000 writes
    // "0 1000 1", becoming root inside.
    if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + gid + " 1"))
      return "cannot map our user into a user namespace: " + std::string(std::strerror(errno));
  }
  // A new network namespace starts with its loopback down; the child inherits the namespace and
  // brings it up.
  const pid_t ip = spawn({"/usr/sbin/ip", "link", "set", "lo", "up"}, client_environment(), "/dev/null", "/dev/null");
  const int status = wait_status(ip);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ip link set lo up failed";
  return {};
}

bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::vector<std::string> client_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 && std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
        std::strncmp(*e, "IIOSIM_", 7) != 0)
      env.emplace_back(*e);
  // Added after the filtering, so `extra` can set the very variables that were dropped.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // The pointer lists live until the call returns, which is long enough. argv[0] must be a path,
  // as PATH is not searched.
  const int failed = posix_spawn(&pid, argv[0].c_str(), &files, nullptr, pointers(argv).data(), pointers(env).data());
  posix_spawn_file_actions_destroy(&files);
  return failed == 0 ? pid : -1;
}

// Returns the raw status, to be taken apart with WIFEXITED and the like; a wait interrupted by a
// signal is resumed.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace iiosim::testing
