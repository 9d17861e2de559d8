// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_fuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

void quiet_board() {
  static bool done = false;
  if (done) return;
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "IIOSIM_", 7) == 0) {
      const char* equals = std::strchr(*entry, '=');
      names.emplace_back(*entry, equals != nullptr ? equals - *entry : std::strlen(*entry));
    }
  for (const auto& name : names) unsetenv(name.c_str());
  setenv("IIOSIM_REALTIME", "0", 1);
  // A board of this process's own: fuzzers run side by side, and one
  // board of a name is shared by every process that names it.
  setenv("IIOSIM_NAME", ("fuzz-" + std::to_string(getpid())).c_str(), 1);
  done = true;
}

iio_context* board_context() {
  quiet_board();
  iio_context* context = iio_create_local_context();
  if (context == nullptr) std::abort();
  return context;
}
