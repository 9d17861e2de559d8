// SPDX-License-Identifier: GPL-2.0-or-later
#include "sampler_run.h"

#include <csignal>
#include <cstdio>

#include "receive_config.h"
#include "receiver_report.h"
#include "sampler_state.h"

void sampler_setup() {
  std::signal(SIGINT, handle_sig);
  ignore_write_signals();
  allow_null_ptr(false);
  // Line by line, as on a terminal, so the output keeps its order beside
  // the signal notice, which is written directly.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  RX_unit_init(&rx_unit);
  load_config();
  load_seq_array();
  print_config();
}

void disable_RF_units() { RF_unit_disable(&rx_unit); }
