// SPDX-License-Identifier: GPL-2.0-or-later
// The fault list (IIOSIM_FAULTS) on any text, against both built-in
// boards.
#include <cstdint>
#include <string_view>

#include "host/faults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  for (const char* board : {"ad9361", "pluto"}) iiosim::parse_faults(list, iiosim::builtin_board(board));
  return 0;
}
