// SPDX-License-Identifier: GPL-2.0-or-later
// The transmit buffer of the fake libiio: a block of up to
// kFakeBufferSamples IQ samples, of which fake_buffer_samples are in use.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kFakeBufferSamples = 4096;
extern uint8_t fake_buffer_block[];
extern size_t fake_buffer_samples;
