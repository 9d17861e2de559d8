// SPDX-License-Identifier: GPL-2.0-or-later
// The state file (IIOSIM_STATE) on any content, read as a context does
// when it comes up. Whatever the file held, the board comes up, and the
// values it then has, saved, load back to the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/objects.h"
#include "fuzz_files.h"
#include "host/state_file.h"
#include "sim_fuzz.h"

namespace {

std::string loaded_state(const char* path) {
  setenv("IIOSIM_STATE", path, 1);
  iio_context* context = board_context();
  std::string text = iiosim::state_text(context->values);
  iio_context_destroy(context);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  write_input("state", data, size);
  const std::string saved = loaded_state("state");
  write_text("saved", saved);
  if (loaded_state("saved") != saved) std::abort();
  return 0;
}
