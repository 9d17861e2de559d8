// SPDX-License-Identifier: GPL-2.0-or-later
// A buffer's place in the board's transmit-to-receive path: where its
// stream lies on the board's sample clock, what a push sends into the
// cable and what a refill hears from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/objects.h"

namespace iiosim {

// The board's sample clock now. In real time it runs at the rate; in the
// as-fast-as-called mode each direction's stream starts where the last
// stream of that direction ended (both at 0 at first).
std::uint64_t stream_start_position(const iio_buffer* buf);

// An accepted push of `samples` samples of the buffer's current block.
void send_into_cable(iio_buffer* buf, std::size_t samples);

// What the next refill's block hears through the cable (I, Q interleaved,
// ADC steps), moving the buffer's position on; empty when nothing can be
// heard (cable off, or a recording plays instead).
std::vector<double> hear_from_cable(iio_buffer* buf);

// The transmitter's buffer goes: a cyclic block stops repeating.
void stop_sending(const iio_buffer* buf);

}  // namespace iiosim
