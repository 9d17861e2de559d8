// SPDX-License-Identifier: GPL-2.0-or-later
// The start of both samplers' runs, and their RF unit hook.
#pragma once

// Handler, fatal null pointers, receive unit, configuration, sequence set
// and report, in this order.
void sampler_setup();
void disable_RF_units();
