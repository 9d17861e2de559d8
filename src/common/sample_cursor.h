// SPDX-License-Identifier: GPL-2.0-or-later
// The sample cursor: walks one channel's IQ samples through an IIO buffer
// and stores or loads one sample (I then Q, two signed 16-bit words) at a
// time. Shared by both editions.
#pragma once

#include <iio.h>

#include <cstddef>
#include <cstdint>

typedef struct buffer_ptr {
  uint8_t* ptr_dat;   // first byte of the current sample
  uint8_t* ptr_end;   // one past the last byte of the sample area
  ptrdiff_t ptr_inc;  // bytes from one sample to the next
} buffer_t;

void buf_start(iio_buffer* buf, iio_channel* chan, buffer_t* data);

inline bool buf_avail(buffer_t* data) { return data->ptr_dat < data->ptr_end; }

inline void buf_write(buffer_t* data, int16_t value_i, int16_t value_q) {
  reinterpret_cast<int16_t*>(data->ptr_dat)[0] = value_i;
  reinterpret_cast<int16_t*>(data->ptr_dat)[1] = value_q;
}

inline void buf_read(buffer_t* data, int16_t* value_i, int16_t* value_q) {
  *value_i = reinterpret_cast<const int16_t*>(data->ptr_dat)[0];
  *value_q = reinterpret_cast<const int16_t*>(data->ptr_dat)[1];
}

inline void buf_next(buffer_t* data) { data->ptr_dat += data->ptr_inc; }
