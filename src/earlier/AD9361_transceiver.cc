// SPDX-License-Identifier: GPL-2.0-or-later
#include "AD9361_transceiver.h"

#include <cstdio>
#include <cstdlib>

#include "../common/failure_reason.h"

// Prepares the board for transmitting and ends the run. set_transmitter fills these handles in
// order: context and devices, then the channel settings, then the streams and their buffer. They
// start as null so that shutdown can tell which of them were set and release only those.
iio_context* ctx = nullptr;
iio_device* phy = nullptr;
iio_device* stream_tx = nullptr;
iio_channel* tx_chn = nullptr;
iio_channel* lo_tx = nullptr;
iio_channel* tx0_i = nullptr;
iio_channel* tx0_q = nullptr;
iio_buffer* txbuf = nullptr;
buffer_t data1{};
buffer_t* txdata = &data1;
ssize_t sample_size_tx = 0;

void set_ctx_phy() {
  ctx_local(&ctx);
  ctx_find_device(ctx, &phy, "ad9361-phy");
}

void set_transmitter(ll freq_carrier, ll freq_sample, ll rf_bandwidth, ll buffer_size,
                     buffer_type buffer_cyclic) {
  set_ctx_phy();
  ctx_find_device(ctx, &stream_tx, "cf-ad9361-dds-core-lpc");
  dev_find_channel(phy, &tx_chn, "voltage0", OUTPUT);
  ch_attr_write_str(tx_chn, "rf_port_select", "A");
  ch_attr_write_ll(tx_chn, "rf_bandwidth", rf_bandwidth);
  ch_attr_write_ll(tx_chn, "sampling_frequency", freq_sample);
  dev_find_channel(phy, &lo_tx, "altvoltage1", OUTPUT);
  ch_attr_write_ll(lo_tx, "frequency", freq_carrier);
  dev_find_channel(stream_tx, &tx0_i, "voltage0", OUTPUT);
  dev_find_channel(stream_tx, &tx0_q, "voltage1", OUTPUT);
  // Both channels must be enabled before the buffer is created, since libiio fixes the buffer's
  // channels at that point; the sample size queried below also counts only enabled channels.
  iio_channel_enable(tx0_i);
  iio_channel_enable(tx0_q);
  dev_create_buffer(stream_tx, &txbuf, static_cast<size_t>(buffer_size), buffer_cyclic == CYCLIC);
  sample_size_tx = iio_device_get_sample_size(stream_tx);
  // steadytone divides by it, and a cursor step of 0 would never leave the
  // buffer: a failed query ends the run before anything is pushed.
  if (sample_size_tx <= 0) {
    std::fprintf(stderr, "Error getting sample size: %d [cf-ad9361-dds-core-lpc]\n",
                 static_cast<int>(sample_size_tx));
    print_reason(sample_size_tx < 0 ? libiio_error_text(sample_size_tx) : "no channel of the device is enabled");
    shutdown();
  }
}

void shutdown() {
  std::puts("* Destroying buffers");
  // The buffer goes first and the context last: destroying the context frees the devices and
  // channels that the other handles point to.
  if (txbuf != nullptr) iio_buffer_destroy(txbuf);
  std::puts("* Disabling streaming channels");
  if (tx0_i != nullptr) iio_channel_disable(tx0_i);
  if (tx0_q != nullptr) iio_channel_disable(tx0_q);
  std::puts("* Destroying context");
  if (ctx != nullptr) iio_context_destroy(ctx);
  std::exit(exitCode);
}
