// SPDX-License-Identifier: GPL-2.0-or-later
// Device access layer, earlier edition (steadytone, squarewave): run
// control, prefix printing and the symmetric amplitude clamp. The texts of
// this edition are bare, without the markers of the current one.
#pragma once

#include <cstdint>

#include "../common/command_line.h"
#include "../common/run_control.h"
#include "../common/value_prefix.h"

// Clamps one sample value to -2047..2047.
void amplitude_range(int16_t* value);
