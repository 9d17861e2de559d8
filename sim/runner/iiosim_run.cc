// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run: runs a command against the simulated board. It sets the
// board's IIOSIM_* settings from its options and puts the simulated
// libiio first on LD_LIBRARY_PATH, then replaces itself with the command.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: iiosim-run [--board ad9361|pluto] [--state FILE] [--trace FILE] [--capture PREFIX]\n"
    "                  [--faults LIST] [--rx PREFIX[,delay=N][,snr=DB][,offset=HZ]] [--seed N]\n"
    "                  [--no-realtime] [--] COMMAND [ARGS...]\n"
    "Runs COMMAND against the simulated board; each option sets the IIOSIM_ variable\n"
    "of the same name (see the simulated board's manual).\n";

struct option_variable {
  const char* option;
  const char* variable;
};

constexpr option_variable kOptions[] = {
    {"--board", "IIOSIM_BOARD"},     {"--state", "IIOSIM_STATE"},   {"--trace", "IIOSIM_TRACE"},
    {"--capture", "IIOSIM_CAPTURE"}, {"--faults", "IIOSIM_FAULTS"}, {"--rx", "IIOSIM_RX"},
    {"--seed", "IIOSIM_SEED"},
};

bool has_library(const std::string& dir) { return access((dir + "/libiio.so.0").c_str(), R_OK) == 0; }

// The simulated library beside this command: the build tree keeps it in
// ../sim, an installation in ../lib/iiosim or the configured directory.
std::string library_dir() {
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::vector<std::string> candidates;
  if (n > 0) {
    std::string dir(self.data(), static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    candidates = {dir + "/../sim", dir + "/../lib/iiosim"};
  }
  candidates.emplace_back(IIOSIM_INSTALLED_LIBRARY_DIR);
  for (const auto& candidate : candidates)
    if (has_library(candidate)) return candidate;
  return {};
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "iiosim-run: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at < argc; ++at) {
    const std::string arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--no-realtime") {
      setenv("IIOSIM_REALTIME", "0", 1);
      continue;
    }
    if (arg.rfind("--", 0) != 0) break;  // the command
    const option_variable* known = nullptr;
    std::string value;
    for (const auto& option : kOptions) {
      const std::string name = option.option;
      if (arg == name) {
        if (at + 1 >= argc) return usage_error(name + " needs a value");
        known = &option;
        value = argv[++at];
      } else if (arg.rfind(name + "=", 0) == 0) {
        known = &option;
        value = arg.substr(name.size() + 1);
      }
      if (known != nullptr) break;
    }
    if (known == nullptr) return usage_error("unknown option " + arg);
    setenv(known->variable, value.c_str(), 1);
  }
  if (at >= argc) return usage_error("no command given");

  const std::string dir = library_dir();
  if (dir.empty()) {
    std::fputs("iiosim-run: the simulated board's libiio.so.0 is not beside this command\n", stderr);
    return 127;
  }
  const char* previous = std::getenv("LD_LIBRARY_PATH");
  const std::string path = previous != nullptr && *previous != '\0' ? dir + ":" + previous : dir;
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  execvp(argv[at], argv + at);
  std::fprintf(stderr, "iiosim-run: cannot run %s: %s\n", argv[at], std::strerror(errno));
  return errno == ENOENT ? 127 : 126;
}
