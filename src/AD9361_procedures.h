// SPDX-License-Identifier: GPL-2.0-or-later
// Device access layer, current edition: run control and checks, checked
// device access, the sample cursor and value printing.
#pragma once

#include <iio.h>

#include <cstdint>

#include "common/checks.h"
#include "common/command_line.h"
#include "common/device_wrappers.h"
#include "common/run_control.h"
#include "common/sample_cursor.h"
#include "common/value_prefix.h"

#ifdef AD9361_REPORT_HOOK
// True until the program's report has been printed (seqcaster only).
extern bool configPrint;
#endif

// What errchk is told about a failed attribute access.
enum details_format { NONE = 0, LONGLONG = 1, STRING = 2 };
enum details_process { WRITING = 0, READING = 1 };

typedef struct {
  details_format format : 2;
  details_process proc : 1;
} details_t;

typedef attr_written_value details_d;

// Returns if `v` is 0 or more, else reports the failed access and shuts down.
void errchk(int v, const char* what, details_t type, details_d details);

void ch_attr_write_str(iio_channel* chan, const char* name, const char* value);
void ch_attr_read_str(iio_channel* chan, const char* name, char* dst, size_t len);
void ch_attr_write_ll(iio_channel* chan, const char* name, long long value);
void ch_attr_read_ll(iio_channel* chan, const char* name, long long* value);

// Copies the IQ sample at `src` to `dest`, then advances both by their own step.
inline void buf_copy(buffer_t* dest, buffer_t* src) {
  reinterpret_cast<int16_t*>(dest->ptr_dat)[0] = reinterpret_cast<const int16_t*>(src->ptr_dat)[0];
  reinterpret_cast<int16_t*>(dest->ptr_dat)[1] = reinterpret_cast<const int16_t*>(src->ptr_dat)[1];
  buf_next(dest);
  buf_next(src);
}

// Copies samples with buf_copy's effect while both cursors have room, at
// most `limit` of them, and returns how many. Where both step over exactly
// one IQ sample (4 bytes) and the two runs do not overlap, as when
// seqcaster repeats its first period, the run is one memcpy.
size_t buf_copy_run(buffer_t* dest, buffer_t* src, size_t limit);

// Clamps one sample value to the signed 12-bit range -2048..2047.
void amplitude_range(int16_t* value);

void print_value_thousands(long long value);
void print_value_unit(const char* name, long long value, const char* unit);
