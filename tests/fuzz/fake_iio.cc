// SPDX-License-Identifier: GPL-2.0-or-later
// The few libiio calls that the fuzzed code makes, over no board: attribute
// writes succeed unless the value is empty or negative (so the refusal path
// runs too), reads give a fixed value, and a buffer is one plain block.
#include <iio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fake_iio.h"

uint8_t fake_buffer_block[4 * kFakeBufferSamples];
size_t fake_buffer_samples = 0;

ssize_t iio_channel_attr_write(const iio_channel*, const char*, const char* src) {
  if (src[0] == '\0') return -EINVAL;
  return static_cast<ssize_t>(std::strlen(src) + 1);
}

int iio_channel_attr_write_longlong(const iio_channel*, const char*, long long val) {
  return val < 0 ? -EINVAL : 0;
}

ssize_t iio_channel_attr_read(const iio_channel*, const char*, char* dst, size_t len) {
  if (len < 2) return -EFBIG;
  std::strcpy(dst, "0");
  return 2;
}

int iio_channel_attr_read_longlong(const iio_channel*, const char*, long long* val) {
  *val = 0;
  return 0;
}

ptrdiff_t iio_buffer_step(const iio_buffer*) { return 4; }
void* iio_buffer_first(const iio_buffer*, const iio_channel*) { return fake_buffer_block; }
void* iio_buffer_end(const iio_buffer*) { return fake_buffer_block + 4 * fake_buffer_samples; }
