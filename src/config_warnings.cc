// SPDX-License-Identifier: GPL-2.0-or-later
#include "config_warnings.h"

#include <cstdio>

#include "common/failure_reason.h"

// Prints warnings that carry the place of the current reading. The reader keeps these two
// variables up to date and resets them afterwards; a null path leaves the place out.
const char* config_reading_path = nullptr;
size_t config_reading_line = 0;

void config_warning(const std::string& text) {
  std::string place;
  if (config_reading_path != nullptr)
    place = shown_bytes(config_reading_path) + ":" + std::to_string(config_reading_line) + ": ";
  std::fprintf(stderr, " (!) %swarning: %s\n", place.c_str(), shown_bytes(text).c_str());
}
