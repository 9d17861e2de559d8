// SPDX-License-Identifier: GPL-2.0-or-later
// "conf/rx.conf": the samplers' key table and the settings it applies.
#pragma once

#include <cstdint>

#include "AD9361_procedures.h"
#include "bsearch_procedures.h"

extern keyword_t arr_param[8];
extern dictionary_t params;

// The action for read_config: applies one setting the moment it is read.
void apply_setting(uint8_t key, char* line);
// Reads the file, checks the buffer size (exit 104) and creates the buffer.
void load_config();
