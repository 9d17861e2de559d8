// SPDX-License-Identifier: GPL-2.0-or-later
// The transmit path of the earlier edition: its handles as module globals,
// one set-up call and the shutdown path in which every sender ends.
#pragma once

#include <iio.h>
#include <sys/types.h>

#include "AD9361_config.h"
#include "AD9361_procedures.h"

typedef long long ll;

enum buffer_type { NON_CYCLIC = 0, CYCLIC = 1 };

extern iio_context* ctx;
extern iio_device* phy;        // "ad9361-phy"
extern iio_device* stream_tx;  // "cf-ad9361-dds-core-lpc"
extern iio_channel* tx_chn;    // transmit RF channel
extern iio_channel* lo_tx;     // transmit local oscillator
extern iio_channel* tx0_i;
extern iio_channel* tx0_q;
extern iio_buffer* txbuf;
extern buffer_t data1;
extern buffer_t* txdata;  // always &data1
extern ssize_t sample_size_tx;

void set_ctx_phy();
// Sets carrier, sample rate and bandwidth (Hz), enables the I and Q streams
// and creates the transmit buffer of `buffer_size` samples.
void set_transmitter(ll freq_carrier, ll freq_sample, ll rf_bandwidth, ll buffer_size,
                     buffer_type buffer_cyclic);
