// SPDX-License-Identifier: GPL-2.0-or-later
#include "setting_writers.h"

#include <cstdint>

#include "AD9361_procedures.h"
#include "numeric_procedures.h"
#include "string_procedures.h"

void write_frequency_setting(iio_channel* chan, const char* attr, const char* line) {
  int64_t hz = 0;
  get_hz(line, &hz);
  ch_attr_write_ll(chan, attr, hz);
}

void write_text_setting(iio_channel* chan, const char* attr, char* line) {
  char* nl = strline(line);
  ch_attr_write_str(chan, attr, line);
  revert_strline(nl);
}
