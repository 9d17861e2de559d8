// SPDX-License-Identifier: GPL-2.0-or-later
// The running count of samples that steadytone has handed to the board.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Samples submitted so far. 64 bits wide: at 2.5 MHz a 32-bit count would
// overflow after about 859 s.
extern int64_t ntx;

// Adds the samples of one push of `bytes` at `sample_size` bytes a sample.
void count_samples(ssize_t bytes, ssize_t sample_size);
// "\tTX %8.2f MSmp\n" with the count in millions.
void print_count();
