// SPDX-License-Identifier: GPL-2.0-or-later
// steadytone: sends an unmodulated carrier by pushing a buffer of one
// constant sample again and again, and counts the samples sent.
#include <cstdio>

#include "AD9361_transceiver.h"
#include "sample_count.h"

namespace {

constexpr ll kCarrierHz = 2500000000;
constexpr ll kSampleRateHz = 2500000;
constexpr ll kBandwidthHz = 1500000;
constexpr ll kBufferSamples = 1048576;
constexpr int16_t kToneI = 32000;
constexpr int16_t kToneQ = 0;

// Writes the constant sample into every sample of the buffer.
void fill_tone() {
  buf_start(txbuf, tx0_i, txdata);
  while (buf_avail(txdata)) {
    buf_write(txdata, kToneI, kToneQ);
    buf_next(txdata);
  }
}

const char* const kAbout =
    "Sends an unmodulated carrier at 2.5 GHz, 2.5 MS/s, printing the samples pushed;\n"
    "stops on SIGINT, SIGTERM or SIGHUP. Reads no files.\n";

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, "steadytone", kAbout);
  catch_stop_signals();
  ignore_write_signals();
  allow_null_ptr(false);
  // The signal notice goes straight to the descriptor; flushing each count
  // line keeps the two in order when the output is a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  set_transmitter(kCarrierHz, kSampleRateHz, kBandwidthHz, kBufferSamples, NON_CYCLIC);

  // The first push sends the buffer as created; each later one sends the
  // samples written in the pass before.
  while (!stop) {
    count_samples(push_buffer(txbuf), sample_size_tx);
    fill_tone();
    print_count();
  }
  call_shutdown(0);
}
