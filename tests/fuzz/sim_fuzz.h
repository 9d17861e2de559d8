// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulated board's fuzz targets share: a board with no setting
// from outside, so that only the input decides what a run does.
#pragma once

#include <iio.h>

// Clears every IIOSIM_ variable of the environment and turns real-time
// pacing off (once per process).
void quiet_board();

// A fresh context of the built-in board; aborts when it does not come up.
iio_context* board_context();
