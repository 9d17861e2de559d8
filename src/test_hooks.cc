// SPDX-License-Identifier: GPL-2.0-or-later
// Program hooks for unit tests that link the layer without a program.
#include "AD9361_config.h"

void disable_RF_units() {}
void print_config() {}
