// SPDX-License-Identifier: GPL-2.0-or-later
// count_lines and count_nl on any file content, against counts made here
// from the bytes.
#include <cstdint>
#include <cstdlib>

#include "file_procedures.h"
#include "fuzz_support.h"

// Works out three counts from the raw bytes, then aborts if the file counters disagree on the same
// content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  write_input("lines", data, size);
  size_t lines = 0, nonempty = 0, newlines = 0, length = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      ++newlines;
      ++lines;
      if (length > 0) ++nonempty;
      length = 0;
    } else {
      ++length;
    }
  }
  // An unterminated tail counts too: "a\n\nb" leaves the loop with 2 lines, 1 nonempty and length
  // 1, and ends with 3 and 2.
  if (length > 0) ++lines, ++nonempty;
  const size_t stretches = size == 0 ? 0 : newlines + (data[size - 1] != '\n' ? 1 : 0);
  FUZZ_RUN({
    if (count_lines("lines", 0) != lines) std::abort();
    if (count_lines("lines", 1) != nonempty) std::abort();
    if (count_nl("lines") != stretches) std::abort();
  });
  return 0;
}
