// SPDX-License-Identifier: GPL-2.0-or-later
// get_hz on any text: a number with an optional unit, or anything else.
#include <cstdint>
#include <string>

#include "numeric_procedures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t hz = -1;
  get_hz(text.c_str(), &hz);
  return 0;
}
