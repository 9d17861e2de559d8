// SPDX-License-Identifier: GPL-2.0-or-later
#include "setting_writers.h"

#include <cstdint>

#include "AD9361_procedures.h"
#include "config_warnings.h"
#include "numeric_procedures.h"
#include "string_procedures.h"

namespace {

// A unit that get_hz did not take as written is warned about.
void check_unit(const char* line, int64_t hz) {
  const std::string unit = unknown_hz_unit(line);
  if (unit.empty()) return;
  constexpr size_t kShown = 32;
  const std::string shown = unit.size() > kShown ? unit.substr(0, kShown) + "..." : unit;
  config_warning("\"" + shown + "\" is not a frequency unit (Hz, kHz, MHz, GHz): the value is taken as " +
                 std::to_string(hz) + " Hz");
}

}  // namespace

// The warning comes before the write, which may be refused for the value
// the unit gave and end the run; no string is held across it.
void write_frequency_setting(iio_channel* chan, const char* attr, const char* line) {
  int64_t hz = 0;
  get_hz(line, &hz);
  check_unit(line, hz);
  ch_attr_write_ll(chan, attr, hz);
}

void write_text_setting(iio_channel* chan, const char* attr, char* line) {
  char* nl = strline(line);
  ch_attr_write_str(chan, attr, line);
  revert_strline(nl);
}
