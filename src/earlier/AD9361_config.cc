// SPDX-License-Identifier: GPL-2.0-or-later
#include "AD9361_config.h"

// Turns a negative libiio result into the report of a refused write. Each wrapper fills the member
// of `details` that matches the type it passes, and errchk reads only that member, so the two must
// agree.
void errchk(int v, const char* what, details_type type, details_t details) {
  if (v >= 0) return;
  // This edition only writes attributes, so every report says "writing".
  if (type == STRING) fail_attr_access(v, "writing", what, attr_value_kind::text, details.str, 0);
  if (type == LONGLONG) fail_attr_access(v, "writing", what, attr_value_kind::number, nullptr, details.ll);
  fail_attr_access(v, "writing", what, attr_value_kind::none, nullptr, 0);
}

void ch_attr_write_str(iio_channel* chan, const char* name, const char* value) {
  // On success this returns the number of bytes written, so results above 0 must pass as well.
  ssize_t result = iio_channel_attr_write(chan, name, value);
  details_t details;
  details.str = value;
  errchk(static_cast<int>(result), name, STRING, details);
}

void ch_attr_write_ll(iio_channel* chan, const char* name, long long value) {
  int result = iio_channel_attr_write_longlong(chan, name, value);
  details_t details;
  details.ll = value;
  errchk(result, name, LONGLONG, details);
}
