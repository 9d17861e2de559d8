// SPDX-License-Identifier: GPL-2.0-or-later
// Warnings about the configuration file being read. They name the file and
// the line and change nothing of what the reading does.
#pragma once

#include <cstddef>
#include <string>

// Where read_config is: the file, and the number of the line it read last
// (the first is 1). Null and 0 outside a reading.
extern const char* config_reading_path;
extern size_t config_reading_line;

// " (!) PATH:LINE: warning: TEXT" on standard error, with the place of the
// reading and TEXT shown with shown_bytes; without a reading, no place.
void config_warning(const std::string& text);
