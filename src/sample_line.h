// The values of one line of an IQ sample file, read exactly as
// sscanf(line, "%hd\t%hd", &i, &q) reads them, several times faster.
#pragma once

#include <cstdint>

// Scans the NUL-terminated `line`: blanks (any white space) before each
// value, an optional sign, decimal digits. The tab between the values
// matches any run of white space, or none. A value that does not scan is
// left as it was, and so is everything after it; the result is the count of
// values stored (0, 1 or 2).
int scan_sample_line(const char* line, int16_t* i, int16_t* q);
