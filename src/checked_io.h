// SPDX-License-Identifier: GPL-2.0-or-later
// File access whose failures end the run with a message instead of passing
// for an empty or finished file: inputs are read only when they are regular
// files, read errors are errors, and the result file's writes are checked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "sample_line.h"

// Exit status when the result file cannot be opened, written or closed.
inline constexpr int exit_output_failed = 112;

// Opens `path` for reading. Null, with errno set, when it cannot be opened:
// the caller reports that in its own words. Anything but a regular file (a
// directory, a FIFO, a device) ends the run with status 1; it is never
// opened in a way that could block.
FILE* open_input(const char* path);
// getline on an input opened above; a read error, or a line too long for
// memory, ends the run with status 1 and a message naming `path`.
ssize_t read_line(char** line, size_t* capacity, FILE* file, const char* path);
// The block line reader's next line, checked the same way: null only at the
// end of the file.
char* read_line(line_reader* lines, const char* path);
// After a loop of fread or getc: a read error ends the run the same way.
void check_read(FILE* file, const char* path);

// Opens the result file for writing, created or truncated; failure ends
// the run with exit_output_failed and a message naming it and the reason.
FILE* open_output(const char* path);
// Flushes and closes the result file; a write that failed on the way (a
// full disk, a file size limit) ends the run the same way.
void close_output(FILE* file, const char* path);
