// SPDX-License-Identifier: GPL-2.0-or-later
// squarewave: sends a square wave on the I component from a cyclic buffer
// that the board repeats by itself.
#include "AD9361_transceiver.h"

namespace {

constexpr ll kCarrierHz = 2500000000;
constexpr ll kSampleRateHz = 2500000;
constexpr ll kBandwidthHz = 1500000;
constexpr ll kBufferSamples = 10000;  // 100 periods
constexpr int kPeriodSamples = 100;   // 50 high, then 50 low
constexpr int16_t kHigh = 32000;
constexpr int16_t kLow = -32000;

void fill_square_wave() {
  buf_start(txbuf, tx0_i, txdata);
  int i = 0;
  while (buf_avail(txdata)) {
    buf_write(txdata, i < kPeriodSamples / 2 ? kHigh : kLow, 0);
    buf_next(txdata);
    i = (i + 1) % kPeriodSamples;
  }
}

// Busy-waits: the board transmits on its own meanwhile.
void wait_for_stop() {
  while (!stop) {
  }
}

const char* const kAbout =
    "Sends a square wave on I (50 samples high, 50 low) at 2.5 GHz, 2.5 MS/s, from a\n"
    "cyclic buffer; stops on SIGINT, SIGTERM or SIGHUP. Reads no files.\n";

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, "squarewave", kAbout);
  catch_stop_signals();
  ignore_write_signals();
  allow_null_ptr(false);
  set_transmitter(kCarrierHz, kSampleRateHz, kBandwidthHz, kBufferSamples, CYCLIC);
  fill_square_wave();
  push_buffer(txbuf);
  wait_for_stop();
  call_shutdown(0);
}
