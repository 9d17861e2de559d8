// SPDX-License-Identifier: GPL-2.0-or-later
// The sample-line scanner against the sscanf call it stands in for: the
// same count and the same values, left-alone values included, for any line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // read up to its first NUL
  int16_t i = 0x1234, q = -0x1234;
  short want_i = 0x1234, want_q = -0x1234;
  const int got = scan_sample_line(line.c_str(), &i, &q);
  int want = std::sscanf(line.c_str(), "%hd\t%hd", &want_i, &want_q);
  if (want == EOF) want = 0;
  if (got != want || i != want_i || q != want_q) std::abort();
  return 0;
}
