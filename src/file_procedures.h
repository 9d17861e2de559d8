// SPDX-License-Identifier: GPL-2.0-or-later
// Line files: counting lines, and the two-line key/value configuration reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bsearch_procedures.h"

// Lines of the file with at least `line_min_length` bytes before the newline.
// A missing path or file ends the run with status 200.
size_t count_lines(const char* path, size_t line_min_length);
// Lines of the file (0 when empty); a missing path or file ends with 201.
size_t count_nl(const char* path);

// Applies one setting: the key's code and its raw value line.
typedef void (*config_action)(uint8_t key, char* line);

void read_config(const char* path, dictionary_t* dic, config_action action);
