// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration reader with the samplers' dictionary and actions.
#include <cstdint>
#include <cstdlib>

#include "file_procedures.h"
#include "fuzz_support.h"
#include "receive_config.h"
#include "sampler_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  write_input("rx.conf", data, size);
  Buffer_Size = Sequence_Size = 0;
  std::free(seq_path);
  seq_path = nullptr;
  FUZZ_RUN(read_config("rx.conf", &params, apply_setting));
  return 0;
}
