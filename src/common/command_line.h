// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' command line. They run without arguments; the only ones
// they take ask for their usage or version, and those are answered before
// anything reaches the board, so a request for help never transmits.
#pragma once

// Returns when there are no arguments. Otherwise ends the process without
// touching the board: -h or --help prints "usage: NAME ..." and `about` on
// standard output, status 0; --version prints "NAME VERSION", status 0;
// anything else prints what is wrong and the usage on standard error,
// status 2. A failed write of the answer gives status 1.
void take_command_line(int argc, char** argv, const char* name, const char* about);
