// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_cursor.h"

// Sets the cursor to the channel's first sample, ready for buf_avail and buf_next to walk.
void buf_start(iio_buffer* buf, iio_channel* chan, buffer_t* data) {
  data->ptr_inc = iio_buffer_step(buf);
  data->ptr_dat = static_cast<uint8_t*>(iio_buffer_first(buf, chan));
  data->ptr_end = static_cast<uint8_t*>(iio_buffer_end(buf));
}
