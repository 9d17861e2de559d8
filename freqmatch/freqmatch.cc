// freqmatch: receives the configuration of "conf/rx.conf", loads the
// sequences listed in the paths file and cross-correlates the first two
// through FFTs, writing every bin to "out.txt".
#include <cstdio>

#include "fft_correlation.h"
#include "math_algorithm.h"
#include "receive_config.h"
#include "sampler_run.h"
#include "sampler_state.h"
#include "sequence_set.h"
#include "timer.h"

const sampler_texts program_texts = {
    "Gain control mode(AGC): ",
    "Hardware gain (gain):\t",
    "cplxarr_int16[]",
    "cplxarr_int16",
};

cplxarr_int16* sequences = nullptr;

// The gain goes to the driver as text, exactly as written.
void apply_gain(char* line) { write_text_setting(rx_unit.rf_channel, "hardwaregain", line); }

void create_arrays(int n) { create_sequence_records(&sequences, n, create_cplx_arr16); }

void load_sequence(const char* filename, cplxarr_int16 arr) { load_sequence_samples(filename, arr); }

void load_seq_array() { load_sequence_set(&sequences, create_arrays, load_sequence); }

int main() {
  sampler_setup();
  if (seq_num > 1) {
    const size_t M = Sequence_Size;
    const size_t N = 2 * M - 1;
    fftw_complex* in = create_fftw_complex(N);
    fftw_complex* out = create_fftw_complex(N);
    fftw_complex* tmp1 = create_fftw_complex(N);
    fftw_complex* tmp2 = create_fftw_complex(N);
    if (in == nullptr || out == nullptr || tmp1 == nullptr || tmp2 == nullptr) {
      std::puts(" (!) Error allocating fftw_complex");
      call_shutdown(10);
    }
    timer_start();
    fft_xcorr(&sequences[0], &sequences[1], M, in, out, tmp1, tmp2);
    timer_stop();
    FILE* fd = std::fopen("out.txt", "w");
    if (fd != nullptr) {
      for (size_t i = 0; i < N; ++i) std::fprintf(fd, "%f\t%f\n", out[i][0], out[i][1]);
      std::fclose(fd);
    }
    fftw_free(in);
    fftw_free(out);
    fftw_free(tmp1);
    fftw_free(tmp2);
  }
  call_shutdown(0);
}
