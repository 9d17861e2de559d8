// SPDX-License-Identifier: GPL-2.0-or-later
// lagmatch: receives the configuration of "conf/rx.conf", loads the
// sequences listed in the paths file and cross-correlates the first two
// directly in the lag domain, writing every lag to "out.txt".
#include <cstdio>

#include "checked_io.h"
#include "math_algorithm.h"
#include "out_lines.h"
#include "sampler_run.h"
#include "sampler_state.h"
#include "sequence_set.h"
#include "timer.h"

const sampler_texts program_texts = {"Gain control mode (AGC):\t ", "Hardware gain (gain):\t "};

// The gain as a whole number; a line that does not begin with one writes
// nothing.
void apply_gain(char* line) {
  long long gain = 0;
  if (std::sscanf(line, "%lld", &gain) == 1) ch_attr_write_ll(rx_unit.rf_channel, "hardwaregain", gain);
}

// One line a lag, from -(Sequence_Size - 1) up to Sequence_Size - 1.
void write_lags(const cplxarr_double* corr) {
  FILE* fd = open_output("out.txt");
  write_scientific_pairs(fd, corr->real, corr->imag, corr->size);
  close_output(fd, "out.txt");
}

const char* const kAbout =
    "Configures the receiver from conf/rx.conf, cross-correlates the first two\n"
    "sequences of the paths file directly in the lag domain and writes the result to out.txt.\n"
    "Run it without arguments in the directory that holds conf/.\n";

int main(int argc, char** argv) {
  take_command_line(argc, argv, "lagmatch", kAbout);
  sampler_setup();
  if (seq_num > 1) {
    // Every record holds Sequence_Size doubles, so this count cannot wrap.
    const size_t cells = 2 * Sequence_Size - 1;
    cplxarr_double corr = {nullptr, nullptr, 0};
    create_cplx_arr_double(&corr, cells);
    if (corr.size != cells) {
      std::puts(" (!) Error allocating cplxarr_double");
      call_shutdown(10);
    }
    timer_start();
    xcorr(&sequences[0], &sequences[1], &corr);
    timer_stop();
    write_lags(&corr);
  }
  call_shutdown(0);
}
