// SPDX-License-Identifier: GPL-2.0-or-later
// The sequence set loader on any paths file. Two sample files lie beside
// it, so lines that name them load; other lines name files that are not
// there, or not regular files, and end the run.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "sampler_state.h"
#include "sequence_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_dir();
  static const bool prepared = [] {
    write_text("a", "1\t2\n3\t4\n5\t6\n");
    write_text("b", "-7\t8\n9\n");
    return true;
  }();
  (void)prepared;
  write_input("paths", data, size);
  Sequence_Size = 3;
  seq_num = 0;
  static char paths_name[] = "paths";
  seq_path = paths_name;
  FUZZ_RUN(load_seq_array());
  // The set is never released by the program; here each run's is.
  if (sequences != nullptr) {
    for (int i = 0; i < seq_num; ++i) {
      std::free(sequences[i].real);
      std::free(sequences[i].imag);
    }
    std::free(sequences);
    sequences = nullptr;
  }
  return 0;
}
