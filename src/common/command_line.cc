// SPDX-License-Identifier: GPL-2.0-or-later
#include "command_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An argument as a message shows it: printable ASCII as it is, any other
// byte as \xNN, cut after 64 bytes.
std::string shown(const char* arg) {
  constexpr size_t kShown = 64;
  std::string text;
  size_t n = 0;
  for (; arg[n] != '\0' && n < kShown; ++n) {
    const unsigned char c = static_cast<unsigned char>(arg[n]);
    if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  if (arg[n] != '\0') text += "...";
  return text;
}

void print_usage(std::FILE* out, const char* name, const char* about) {
  std::fprintf(out,
               "usage: %s [-h | --help | --version]\n%s"
               "  -h, --help  show this text and exit\n"
               "  --version   show the name and version and exit\n",
               name, about);
}

// The answer went out, or the run ends with the reason it did not.
[[noreturn]] void end_answered(const char* name) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", name, std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

void take_command_line(int argc, char** argv, const char* name, const char* about) {
  if (argc <= 1) return;
  // A reader that has gone away makes the answer a write error, not a kill.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string first = argv[1];
  const bool option = first == "-h" || first == "--help" || first == "--version";
  if (argc == 2 && first == "--version") {
    std::printf("%s %s\n", name, SUITE_VERSION);
    end_answered(name);
  }
  if (argc == 2 && option) {
    print_usage(stdout, name, about);
    end_answered(name);
  }
  if (option)
    std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", name, shown(argv[2]).c_str());
  else if (first.size() > 1 && first[0] == '-')
    std::fprintf(stderr, "%s: unknown option \"%s\"\n", name, shown(argv[1]).c_str());
  else
    std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", name, shown(argv[1]).c_str());
  print_usage(stderr, name, about);
  std::exit(2);
}
