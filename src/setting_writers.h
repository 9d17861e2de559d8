// SPDX-License-Identifier: GPL-2.0-or-later
// Configuration values that go straight to a device attribute, shared by
// the configuration actions of every configured program.
#pragma once

#include <iio.h>

// Converts a frequency text ("2.4 GHz") to hertz and writes it as a number.
void write_frequency_setting(iio_channel* chan, const char* attr, const char* line);
// Writes the text of `line` up to its newline; the line is unchanged after.
void write_text_setting(iio_channel* chan, const char* attr, char* line);
