// SPDX-License-Identifier: GPL-2.0-or-later
// iio_create_xml_context_mem on any document: the board's own description
// gives the board, anything else fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiet_board();
  iio_context* context = iio_create_xml_context_mem(reinterpret_cast<const char*>(data), size);
  if (context == nullptr) return 0;
  // Only the document the board itself gives is taken.
  const char* xml = iio_context_get_xml(context);
  const size_t length = std::strlen(xml);
  if (size < length || std::memcmp(xml, data, length) != 0) std::abort();
  iio_context_destroy(context);
  return 0;
}
