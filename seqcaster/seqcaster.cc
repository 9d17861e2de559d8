// SPDX-License-Identifier: GPL-2.0-or-later
// seqcaster: configure the transmitter from conf/tx.conf, fill the cyclic
// buffer from the IQ sample file, report, push once, send until SIGINT.
#include <csignal>
#include <cstdio>

#include "seqcaster.h"

int main() {
  struct sigaction action = {};
  action.sa_handler = handle_sig;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a SIGINT during set-up must not cut a read or write short
  sigaction(SIGINT, &action, nullptr);
  ignore_write_signals();
  allow_null_ptr(false);
  // Line-buffered, so a pipe or a file sees each line once it is complete.
  std::setvbuf(stdout, nullptr, _IOLBF, 8192);

  TX_unit_init(&tx_unit);
  load_config();
  load_sequence();
  print_config();

  // The hardware repeats the cyclic buffer from now on until it is destroyed.
  push_buffer(tx_unit.buffer);
  while (!stop.load()) {
  }
  call_shutdown(0);
}
