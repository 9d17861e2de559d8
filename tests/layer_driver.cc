// SPDX-License-Identifier: GPL-2.0-or-later
// Drives the device access layer against a board: brings units up and
// down as the first argument says, so the tests can watch the messages,
// the exit status and the board's trace. Not one of the suite's programs.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "AD9361_config.h"

static RF_unit rx_unit;
static RF_unit tx_unit;

void disable_RF_units() {
  RF_unit_disable(&rx_unit);
  RF_unit_disable(&tx_unit);
}

void print_config() {}

int main(int argc, char** argv) {
  signal(SIGINT, handle_sig);
  allow_null_ptr(false);
  setvbuf(stdout, nullptr, _IOLBF, 8192);
  const char* scenario = argc > 1 ? argv[1] : "";

  if (std::strcmp(scenario, "empty") == 0) call_shutdown(0);
  if (std::strcmp(scenario, "tx") == 0) {
    TX_unit_init(&tx_unit);
    RF_unit_create_buffer(&tx_unit, 1024, 2);
    call_shutdown(0);
  }
  if (std::strcmp(scenario, "rx") == 0) {
    RX_unit_init(&rx_unit);
    RF_unit_create_buffer(&rx_unit, 1024, 0);
    call_shutdown(0);
  }
  if (std::strcmp(scenario, "both") == 0) {
    RX_unit_init(&rx_unit);
    iio_context* first = context;
    TX_unit_init(&tx_unit);
    std::printf("same context: %s\n", first == context ? "yes" : "no");
    call_shutdown(0);
  }
  if (std::strcmp(scenario, "wait") == 0) {
    RX_unit_init(&rx_unit);
    std::puts("ready");
    while (!stop) {
    }
    // Give a second SIGINT time to arrive: it must only print the notice.
    timespec rest{1, 0};
    while (nanosleep(&rest, &rest) != 0) {
    }
    call_shutdown(0);
  }
  std::fprintf(stderr, "usage: layer_driver empty|tx|rx|both|wait\n");
  call_shutdown(2);
}
