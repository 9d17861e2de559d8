// SPDX-License-Identifier: GPL-2.0-or-later
// freqmatch: receives the configuration of "conf/rx.conf", loads the
// sequences listed in the paths file and cross-correlates the first two
// through FFTs, writing every bin to "out.txt".
#include <cstdio>

#include "checked_io.h"
#include "fft_correlation.h"
#include "receive_config.h"
#include "out_lines.h"
#include "sampler_run.h"
#include "sampler_state.h"
#include "sequence_set.h"
#include "setting_writers.h"
#include "timer.h"

const sampler_texts program_texts = {"Gain control mode(AGC): ", "Hardware gain (gain):\t"};

// The gain goes to the driver as text, exactly as written.
void apply_gain(char* line) { write_text_setting(rx_unit.rf_channel, "hardwaregain", line); }

// One line a bin: lag 0, the positive lags, then the negative ones.
void write_bins(const fftw_complex* out, size_t n) {
  FILE* fd = open_output("out.txt");
  write_fixed_pairs(fd, out, n);
  close_output(fd, "out.txt");
}

const char* const kAbout =
    "Configures the receiver from conf/rx.conf, cross-correlates the first two\n"
    "sequences of the paths file through FFTs and writes the result to out.txt.\n"
    "Run it without arguments in the directory that holds conf/.\n";

int main(int argc, char** argv) {
  take_command_line(argc, argv, "freqmatch", kAbout);
  sampler_setup();
  if (seq_num > 1) {
    const size_t M = Sequence_Size;
    const size_t N = 2 * M - 1;
    fft_arrays arrays;
    if (!create_fft_arrays(&arrays, N)) {
      std::puts(" (!) Error allocating fftw_complex");
      call_shutdown(10);
    }
    timer_start();
    fft_xcorr(&sequences[0], &sequences[1], M, &arrays);
    timer_stop();
    write_bins(arrays.out, N);
    free_fft_arrays(&arrays);
  }
  call_shutdown(0);
}
