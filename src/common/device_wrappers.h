// SPDX-License-Identifier: GPL-2.0-or-later
// Checked lookups and buffer transfers, shared by both editions. Each makes
// one libiio call and hands the result to a check, so a caller that gets
// control back holds a valid handle.
#pragma once

#include <iio.h>
#include <sys/types.h>

#include <cstddef>

enum port_dir { INPUT = 0, OUTPUT = 1 };

void ctx_local(iio_context** ctx);
void ctx_from_uri(iio_context** ctx, const char* uri);
void ctx_find_device(iio_context* ctx, iio_device** dev, const char* name);
void dev_find_channel(iio_device* dev, iio_channel** chan, const char* name, port_dir type);
// A failed creation is reported as the pointer error "Buffer [DEVICE]", so
// a null buffer never reaches the cursor or a push.
void dev_create_buffer(iio_device* dev, iio_buffer** buf, size_t samples_count, bool cyclic);

// Return libiio's byte count; a negative result is reported on standard
// output and ends the run.
ssize_t push_buffer(iio_buffer* buf);
ssize_t refill_buffer(iio_buffer* buf);
