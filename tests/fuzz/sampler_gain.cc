// SPDX-License-Identifier: GPL-2.0-or-later
// The gain action, which each sampler defines beside its main: here both
// ways at once, lagmatch's whole number and freqmatch's text.
#include <cstdio>

#include "sampler_state.h"
#include "setting_writers.h"

void apply_gain(char* line) {
  long long gain = 0;
  if (std::sscanf(line, "%lld", &gain) == 1) ch_attr_write_ll(rx_unit.rf_channel, "hardwaregain", gain);
  write_text_setting(rx_unit.rf_channel, "hardwaregain", line);
}
