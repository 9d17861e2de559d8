// SPDX-License-Identifier: GPL-2.0-or-later
// The driver rules of the simulated board: for an attribute, named by its
// device and its sysfs file (a device attribute by its name), how a read
// is made and a write is taken. Attributes without a rule keep what is
// written.
#pragma once

#include <string>
#include <string_view>

#include "model/attributes.h"

namespace iiosim {

struct attribute_rule {
  const char* device;  // the device's name
  const char* file;    // sysfs file of a channel attribute, or a device attribute's name
  std::string (*read)(const board_values& values);
  // 0 or -errno; nullptr: the attribute cannot be written (-EACCES).
  int (*write)(board_values& values, std::string_view text);
};

const attribute_rule* find_rule(std::string_view device, std::string_view file);

// The reading of an input with no signal at its port.
constexpr const char* kQuietRssi = "115.00 dB";

}  // namespace iiosim
