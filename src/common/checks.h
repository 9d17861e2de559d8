// SPDX-License-Identifier: GPL-2.0-or-later
// The fatal checks shared by both editions: a null handle, and the report
// of a refused attribute access. Each prints its diagnostic on standard
// error and ends the run through `shutdown`.
#pragma once

#include <functional>
#include <string>

// Returns if `ptr` is usable (or null pointers are allowed), else reports
// " (!) Error getting pointer: WHAT [DETAILS]" and shuts down.
void ptrchk(void* ptr, const char* what, const char* details);
// The same, and the diagnostic is followed by the reason line (see
// failure_reason.h) with what `why` returns; it is called only then.
void ptrchk(void* ptr, const char* what, const char* details, const std::function<std::string()>& why);

// What was being written when an attribute access failed.
enum class attr_value_kind { none, number, text };

// The value of a failed write, text or number. Each edition names it with
// its own type name.
typedef union {
  const char* str;
  long long ll;
} attr_written_value;

// Prints the three pieces of a failed attribute access and shuts down:
// "Error V VERB attribute \"WHAT", then "=VALUE\"" or "\"", then the hint.
[[noreturn]] void fail_attr_access(int v, const char* verb, const char* what,
                                   attr_value_kind kind, const char* text,
                                   long long number);
