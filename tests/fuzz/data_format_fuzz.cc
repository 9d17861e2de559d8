// SPDX-License-Identifier: GPL-2.0-or-later
// The scan channels' sample-format parser on any text, and both sample
// conversions with a format it takes. The input is the format text, a NUL
// byte, then the sample's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "stream/data_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  iio_data_format format{};
  if (!iiosim::parse_data_format(text, format)) return 0;
  unsigned char sample[8] = {};
  if (nul != std::string_view::npos)
    std::memcpy(sample, data + nul + 1, std::min<size_t>(sizeof sample, size - nul - 1));
  unsigned char host[8] = {}, back[8] = {};
  iiosim::convert_in(format, host, sample);
  iiosim::convert_out(format, back, host);
  // A word that fills its sample, unshifted, comes back as it was.
  const unsigned bytes = format.length / 8;
  if (format.bits == format.length && format.shift == 0 && std::memcmp(sample, back, bytes) != 0) std::abort();
  return 0;
}
