// SPDX-License-Identifier: GPL-2.0-or-later
// Faults that the simulated board can be told to show (IIOSIM_FAULTS).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "model/board_table.h"

namespace iiosim {

struct fault_set {
  bool no_context = false;
  bool no_buffer = false;
  bool sample_size_fail = false;
  std::set<std::string> missing_devices;            // device names
  std::set<std::string> missing_channels;           // "DEVICE/CHANNEL/in|out"
  std::map<std::string, int> refused_writes;        // "DEVICE/CHANNEL/in|out/ATTR" -> errno
  std::map<std::string, int> failed_reads;          // the same
  std::optional<unsigned long> pushes_before_fail;  // push-fail[=K]
};

struct fault_parse {
  fault_set faults;
  std::string error;  // empty when the whole list was understood
};

// Comma-separated; every name must be a device, channel or attribute of
// the board (the default board when none is given), so that a misspelt
// fault is reported instead of ignored. Devices are named by their names.
fault_parse parse_faults(std::string_view list, const board_table* board = nullptr);

// "ad9361-phy/voltage0/out"
std::string channel_path(std::string_view device, std::string_view channel, bool output);

}  // namespace iiosim
