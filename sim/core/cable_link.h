// SPDX-License-Identifier: GPL-2.0-or-later
// A buffer's place in the board's transmit-to-receive path: what a push
// sends into the cable and what a refill hears from it, each at the
// block's position on the board's sample clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/objects.h"

namespace iiosim {

// A context on a board that other processes share takes that board's
// cable and sample clock origin in place of its process's own.
void join_board_cable(iio_context& context);

// An accepted push of `samples` samples of the buffer's current block,
// placed at its block position.
void send_into_cable(iio_buffer* buf, std::size_t samples);

// What the block just taken by a refill hears through the cable (I, Q
// interleaved, ADC steps); empty when nothing can be heard (cable off, or
// a recording plays instead).
std::vector<double> hear_from_cable(iio_buffer* buf);

// The transmitter's buffer goes: a cyclic block stops repeating.
void stop_sending(const iio_buffer* buf);

}  // namespace iiosim
