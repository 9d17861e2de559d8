// SPDX-License-Identifier: GPL-2.0-or-later
// Checked device access of the earlier edition: the pointer and attribute
// checks, the lookups, the write-only attribute wrappers, the buffer
// transfers and the sample cursor.
#pragma once

#include <iio.h>

#include "../common/checks.h"
#include "../common/device_wrappers.h"
#include "../common/sample_cursor.h"

// Which member of details_t holds the written value.
enum details_type { LONGLONG = 0, STRING = 1 };

typedef attr_written_value details_t;

// Returns if `v` is 0 or more, else reports the refused write and shuts down.
void errchk(int v, const char* what, details_type type, details_t details);

void ch_attr_write_str(iio_channel* chan, const char* name, const char* value);
void ch_attr_write_ll(iio_channel* chan, const char* name, long long value);
