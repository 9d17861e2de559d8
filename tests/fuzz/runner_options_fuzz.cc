// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run's option parser on any argument list: the input split at NUL
// bytes, after the runner's own name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"iiosim-run"};
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  const iiosim::runner_options options = iiosim::parse_runner_options(argc, argv.data());
  // Without help or an error the command is one of the arguments (none
  // when serving), and every setting is one of the board's variables.
  if (!options.help && options.error.empty()) {
    if (options.serve ? options.command != 0 : options.command < 1 || options.command >= argc) std::abort();
    for (const auto& setting : options.settings)
      if (setting.variable.rfind("IIOSIM_", 0) != 0) std::abort();
  }
  return 0;
}
