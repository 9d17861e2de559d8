// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration reader with seqcaster's dictionary and actions.
#include <cstdint>
#include <cstdlib>

#include "file_procedures.h"
#include "fuzz_support.h"
#include "seqcaster.h"

// Parses the input as a configuration file. The settings are globals that outlast a call, so they
// are reset first to keep one input from affecting the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  write_input("tx.conf", data, size);
  Sequence_Size = zeros_pre = zeros_post = 0;
  nper = nper_zeros_pre = nper_zeros_post = 0;
  zeros_conf = {};
  std::free(data_path);
  data_path = nullptr;
  FUZZ_RUN(read_config("tx.conf", &params, apply_setting));
  return 0;
}
