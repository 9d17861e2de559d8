// SPDX-License-Identifier: GPL-2.0-or-later
// seqcaster: configure the transmitter from conf/tx.conf, fill the cyclic
// buffer from the IQ sample file, report, push once, send until SIGINT,
// SIGTERM or SIGHUP.
#include <cstdio>

#include "seqcaster.h"

namespace {

const char* const kAbout =
    "Configures the transmitter from conf/tx.conf, sends the IQ sample file as a\n"
    "cyclic buffer and reports the settings; stops on SIGINT, SIGTERM or SIGHUP.\n"
    "Run it without arguments in the directory that holds conf/.\n";

}  // namespace

int main(int argc, char** argv) {
  take_command_line(argc, argv, "seqcaster", kAbout);
  catch_stop_signals();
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
