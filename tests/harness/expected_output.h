// SPDX-License-Identifier: GPL-2.0-or-later
// What the current edition's programs show on the board and on standard
// output in every run: the RF unit bring-up in the trace, the stop notice
// and the shutdown lines of a program with one unit.
#pragma once

#include <sys/stat.h>

#include <string>

inline const char* const kNotice = "\n (/) Waiting for process to finish... Got signal 2\n";

inline const char* const kShutdownLines =
    "\n (/) SHUTDOWN\n"
    " (*) Destroying buffer\n"
    " (*) Disabling streaming channels\n"
    " (OK) RF unit disabled\n"
    " (*) Destroying context\n";

inline const char* const kTxUnitTrace =
    "context-local ok\n"
    "find-device ad9361-phy ok\n"
    "find-device cf-ad9361-dds-core-lpc ok\n"
    "find-channel ad9361-phy voltage0 out ok\n"
    "write ad9361-phy voltage0 out rf_port_select -> 2 = A\n"
    "find-channel ad9361-phy altvoltage1 out ok\n"
    "find-channel cf-ad9361-dds-core-lpc voltage0 out ok\n"
    "find-channel cf-ad9361-dds-core-lpc voltage1 out ok\n"
    "enable cf-ad9361-dds-core-lpc voltage0 out\n"
    "enable cf-ad9361-dds-core-lpc voltage1 out\n";

inline const char* const kRxUnitTrace =
    "context-local ok\n"
    "find-device ad9361-phy ok\n"
    "find-device cf-ad9361-lpc ok\n"
    "find-channel ad9361-phy voltage0 in ok\n"
    "write ad9361-phy voltage0 in rf_port_select -> 11 = A_BALANCED\n"
    "find-channel ad9361-phy altvoltage0 out ok\n"
    "find-channel cf-ad9361-lpc voltage0 in ok\n"
    "find-channel cf-ad9361-lpc voltage1 in ok\n"
    "enable cf-ad9361-lpc voltage0 in\n"
    "enable cf-ad9361-lpc voltage1 in\n";

// What the reason line after "Error getting pointer: Context [local]" says
// behind "Reason: ". Its hint tells what /sys/bus/iio/devices holds on this
// machine: where that folder is missing the whole text is known, elsewhere
// only its start (`whole` false).
inline std::string no_context_reason(bool* whole) {
  struct stat info;
  *whole = stat("/sys/bus/iio/devices", &info) != 0;
  return std::string("No such file or directory") +
         (*whole ? "; no IIO devices found: /sys/bus/iio/devices is missing (no IIO driver loaded)" : "");
}
