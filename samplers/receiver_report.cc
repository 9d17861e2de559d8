// SPDX-License-Identifier: GPL-2.0-or-later
#include "receiver_report.h"

#include <sys/types.h>

#include <cstdio>

#include "sampler_state.h"

void print_config() {
  long long val = 0;
  // Sixteen bytes hold the texts expected here, such as "71.000000 dB" with its terminator, 13
  // bytes; the size goes along with each read.
  char line[16];
  const char* hz = "Hz\n";
  ch_attr_read_ll(rx_unit.lo_channel, "frequency", &val);
  print_value_unit("Carrier freq. (Fc):\t", val, hz);
  ch_attr_read_ll(rx_unit.rf_channel, "sampling_frequency", &val);
  print_value_unit("Sampling freq. (Fsa):\t", val, hz);
  ch_attr_read_ll(rx_unit.rf_channel, "rf_bandwidth", &val);
  print_value_unit("RF Bandwidth (BW):\t", val, hz);
  ch_attr_read_str(rx_unit.rf_channel, "gain_control_mode", line, sizeof line);
  // The labels come from the program being built, as the samplers word and space them differently.
  std::printf("%s%s\n", program_texts.agc_label, line);
  ch_attr_read_str(rx_unit.rf_channel, "hardwaregain", line, sizeof line);
  std::printf("%s%s\n", program_texts.gain_label, line);
  // The path is null until a "path" setting is applied, and a null pointer must not reach %s.
  std::printf("Seqeuence path (paths):\t\"%s\"\n", seq_path != nullptr ? seq_path : "---");
  std::printf("Buffer size (len):\t%zd (IQ samp.)\n", static_cast<ssize_t>(Buffer_Size));
  std::printf("Sequence size (seqlen):\t%zd (IQ samp.)\n", static_cast<ssize_t>(Sequence_Size));
}
