// SPDX-License-Identifier: GPL-2.0-or-later
// The samplers' sample-line parser: one IQ sample file into a record. The
// first byte sets the sequence length (1 to 64), the rest is the file.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "sampler_state.h"
#include "sequence_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  enter_work_dir();
  Sequence_Size = 1 + data[0] % 64;
  write_input("samples", data + 1, size - 1);
  sequence_record record = {nullptr, nullptr, 0};
  create_cplx_arr16(&record, Sequence_Size);
  if (record.size != Sequence_Size) std::abort();
  FUZZ_RUN(load_sequence("samples", record));
  std::free(record.real);
  std::free(record.imag);
  return 0;
}
