// SPDX-License-Identifier: GPL-2.0-or-later
// The values of one line of an IQ sample file, read exactly as
// sscanf(line, "%hd\t%hd", &i, &q) reads them, several times faster.
#pragma once

#include <cstdint>
#include <cstdio>

// Scans the NUL-terminated `line`: blanks (any white space) before each
// value, an optional sign, decimal digits. The tab between the values
// matches any run of white space, or none. A value that does not scan is
// left as it was, and so is everything after it; the result is the count of
// values stored (0, 1 or 2).
int scan_sample_line(const char* line, int16_t* i, int16_t* q);

// The lines of an open file, read in large blocks: the lines getline gives,
// several times faster. Read errors stay in the stream's error flag.
typedef struct {
  FILE* file;
  char* text;       // the block being read, grown for lines longer than it
  size_t capacity;  // bytes of `text`
  size_t begin;     // start of the next line in `text`
  size_t end;       // end of the bytes read into `text`
  bool at_end;      // nothing more to read from `file`
  bool no_memory;   // ended early: no memory was left for a long line
} line_reader;

inline line_reader lines_of(FILE* file) { return line_reader{file, nullptr, 0, 0, 0, false, false}; }

// The next line, NUL-terminated in place of its newline (a last line
// without one counts too); null at the end of the file, on a read error and
// when no memory is left for a long line.
char* read_line(line_reader* lines);
void release_lines(line_reader* lines);

// The lines of the plain form "I\tQ\n" (an optional '-' and one to five
// digits each) from the reader's position on, up to `count` of them, into
// i[k] and q[k], with the values scan_sample_line gives them. Stops before
// the first line of any other form and before a line the block cuts, for
// read_line and scan_sample_line to take; the result is the count stored.
// For int16_t and double.
template <typename T>
size_t scan_plain_lines(line_reader* lines, T* i, T* q, size_t count);
