// SPDX-License-Identifier: GPL-2.0-or-later
// seqcaster's loading of the IQ sample file into the cyclic buffer. The
// first four bytes set the layout (sequence length, periods, zero runs),
// the rest is the file.
#include <cstdint>

#include "fake_iio.h"
#include "fuzz_support.h"
#include "seqcaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  enter_work_dir();
  write_input("seq", data + 4, size - 4);
  static char seq_name[] = "seq";
  data_path = seq_name;
  Sequence_Size = 1 + data[0] % 64;
  nper = static_cast<uint8_t>(1 + data[1] % 8);
  zeros_pre = data[2] % 32;
  zeros_post = data[3] % 32;
  Buffer_Size = zeros_pre + nper * Sequence_Size + zeros_post;
  fake_buffer_samples = Buffer_Size;
  // A non-null handle; the fake buffer functions do not look at it.
  tx_unit.buffer = reinterpret_cast<iio_buffer*>(fake_buffer_block);
  FUZZ_RUN(load_sequence());
  data_path = nullptr;
  return 0;
}
