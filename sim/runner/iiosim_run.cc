// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run: runs a command against the simulated board. It sets the
// board's IIOSIM_* settings from its options and puts the simulated
// libiio first on LD_LIBRARY_PATH, then replaces itself with the command
// (or, with --serve, runs iiod on the board until it is stopped).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner_options.h"
#include "serve.h"

namespace {

bool has_library(const std::string& dir) { return access((dir + "/libiio.so.0").c_str(), R_OK) == 0; }

// The simulated library beside this command: the build tree keeps it in
// ../sim, an installation in its library folder's iiosim/ (found from the
// command's own place first, so an unpacked tree works where it lies) or
// the configured directory.
std::string library_dir() {
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::vector<std::string> candidates;
  if (n > 0) {
    std::string dir(self.data(), static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    candidates = {dir + "/../sim", dir + "/../" IIOSIM_INSTALLED_LIBRARY_RELDIR};
  }
  candidates.emplace_back(IIOSIM_INSTALLED_LIBRARY_DIR);
  for (const auto& candidate : candidates)
    if (has_library(candidate)) return candidate;
  return {};
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "iiosim-run: %s\n%s", message.c_str(), iiosim::kRunnerUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const iiosim::runner_options options = iiosim::parse_runner_options(argc, argv);
  if (options.help) {
    std::fputs(iiosim::kRunnerUsage, stdout);
    return 0;
  }
  if (!options.error.empty()) return usage_error(options.error);
  for (const auto& setting : options.settings) setenv(setting.variable.c_str(), setting.value.c_str(), 1);
  const int at = options.command;

  const std::string dir = library_dir();
  if (dir.empty()) {
    std::fputs("iiosim-run: the simulated board's libiio.so.0 is not beside this command\n", stderr);
    return 127;
  }
  const char* previous = std::getenv("LD_LIBRARY_PATH");
  const std::string path = previous != nullptr && *previous != '\0' ? dir + ":" + previous : dir;
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  if (options.serve) return iiosim::serve_board(IIOSIM_IIOD);
  execvp(argv[at], argv + at);
  std::fprintf(stderr, "iiosim-run: cannot run %s: %s\n", argv[at], std::strerror(errno));
  return errno == ENOENT ? 127 : 126;
}
