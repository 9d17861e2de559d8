// SPDX-License-Identifier: GPL-2.0-or-later
// RF units of the AD9361 and the single shutdown path, current edition.
#pragma once

#include <iio.h>

#include "AD9361_procedures.h"

// The handles of one streaming direction.
struct RF_unit {
  iio_device* stream_device;
  iio_channel* lo_channel;
  iio_channel* rf_channel;
  iio_channel* channel_i;
  iio_channel* channel_q;
  iio_buffer* buffer;
};

extern iio_context* context;
extern iio_device* phy_device;

void context_init();
void TX_unit_init(RF_unit* unit);
void RX_unit_init(RF_unit* unit);
void RF_unit_create_buffer(RF_unit* unit, long long samples, uint8_t cyclic);
void RF_unit_disable(RF_unit* unit);

// Hooks that each program defines.
void disable_RF_units();
void print_config();  // called by shutdown only in seqcaster's edition
