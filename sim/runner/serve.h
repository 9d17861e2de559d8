// SPDX-License-Identifier: GPL-2.0-or-later
// iiosim-run --serve: iiod on the simulated board, stopped with the runner.
#pragma once

namespace iiosim {

// Runs `iiod` (the environment already set up for the board) until it
// ends or the runner gets SIGINT, SIGTERM or SIGHUP, and then stops it:
// SIGTERM, and SIGKILL after a short grace. Returns the runner's exit
// status: 0 when stopped by a signal, iiod's own status when it ended of
// itself (128 + N for a signal N), 126/127 when it cannot be started.
int serve_board(const char* iiod);

}  // namespace iiosim
