// SPDX-License-Identifier: GPL-2.0-or-later
// One progress line on standard error for a long correlation: the share of
// lags done, the time elapsed and an estimate of the time left. It appears
// only when standard error is a terminal and the run has lasted more than
// a second, is redrawn at most four times a second, and is wiped at the
// end, so nothing of it stays on the screen or reaches a file or a pipe.
//
// The lag loops call progress_update after each block of lags; that call
// is a single comparison until it is time to look at the clock again.
#pragma once

#include <cstddef>

// Starts a run of `total_lags` lags (2n - 1 for sequences of n samples),
// taken in ascending order from -(n - 1).
void progress_begin(size_t total_lags);
// Wipes the line if one was drawn.
void progress_end();

// The count of lags done below which progress_update does nothing.
extern size_t progress_next_look;
void progress_look(size_t done_lags);

// `done_lags` lags of the run are finished.
inline void progress_update(size_t done_lags) {
  if (done_lags >= progress_next_look) progress_look(done_lags);
}

// Seconds on a monotonic clock; tests replace it to pace the line.
extern double (*progress_clock)();
