// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration report, printed once per run: from main after loading,
// or from the shutdown path when the run ends earlier; and the unit hook
// through which the shutdown path releases the transmit unit.
#include <cstdio>

#include "seqcaster.h"

namespace {

// A zero run as it was configured: in periods, or in IQ samples.
void print_zero_run(const char* label, bool in_periods, uint8_t periods, size_t samples) {
  std::fputs(label, stdout);
  if (in_periods) {
    std::printf("%hhu periods\n", periods);
  } else {
    print_value_thousands(static_cast<long long>(samples));
    std::puts("IQ samp.");
  }
}

}  // namespace

void print_config() {
  if (!configPrint) return;
  // Cleared before the first read: a read that fails leads into the
  // shutdown path, which calls this report again.
  configPrint = false;

  static const char divider[] = "----\t-----\t-----\t-----\t-----\n";
  long long val = 0;
  char line[16];

  std::printf(" (*)%s", divider + 4);
  // Set-up may have ended before a channel was found: show only what the
  // board can be asked.
  if (tx_unit.lo_channel != nullptr) {
    ch_attr_read_ll(tx_unit.lo_channel, "frequency", &val);
    print_value_unit("Carrier freq. (Fc):\t", val, "Hz\n");
  }
  if (tx_unit.rf_channel != nullptr) {
    ch_attr_read_ll(tx_unit.rf_channel, "sampling_frequency", &val);
    print_value_unit("Sampling freq. (Fsa):\t", val, "Hz\n");
    ch_attr_read_ll(tx_unit.rf_channel, "rf_bandwidth", &val);
    print_value_unit("RF Bandwidth (BW):\t", val, "Hz\n");
    ch_attr_read_str(tx_unit.rf_channel, "hardwaregain", line, sizeof line);
    std::printf("Hardware gain (gain):\t%s\n", line);
  }
  std::printf("Data path (data):\t\"%s\"\n", data_path != nullptr ? data_path : default_data_path);

  std::printf("\nSequence size (seqlen, nper[1]):\t");
  print_value_thousands(static_cast<long long>(Sequence_Size));
  std::printf("IQ samp. (%hhu periods)\n", nper);

  print_zero_run("Zeros before seq. (nper[2], zeros[1]):\t", zeros_conf.pre, nper_zeros_pre, zeros_pre);
  print_zero_run("Zeros after seq.  (nper[3], zeros[2]):\t", zeros_conf.post, nper_zeros_post, zeros_post);

  std::printf("Total buffer size:\t");
  print_value_thousands(static_cast<long long>(Buffer_Size));
  std::puts("(IQ samp.)");
  std::fputs(divider, stdout);
}

void disable_RF_units() { RF_unit_disable(&tx_unit); }
