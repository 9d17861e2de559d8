// SPDX-License-Identifier: GPL-2.0-or-later
#include "AD9361_procedures.h"

// Gives this edition its empty message markers and limits samples symmetrically: -2048 becomes
// -2047.
const char* const edition_error_marker = "";
const char* const edition_notice_marker = "";

void amplitude_range(int16_t* value) {
  if (*value >= 2048)
    *value = 2047;
  else if (*value <= -2048)
    *value = -2047;
}
