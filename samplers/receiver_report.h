// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver report: the settings as the transceiver holds them, then
// the sequence settings.
#pragma once

void print_config();
