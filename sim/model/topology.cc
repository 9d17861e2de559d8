// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/topology.h"

namespace iiosim {

// Linear searches over a board table that return pointers into the table itself, or nullptr when
// nothing matches. Devices are compared by the key built here, so a nameless one is found by its
// id.
std::string device_key(const table_device& device) { return device.name.empty() ? device.id : device.name; }

const table_device* find_table_device(const board_table& board, std::string_view key) {
  for (const auto& device : board.devices)
    if (key == device_key(device)) return &device;
  return nullptr;
}

const table_channel* find_table_channel(const table_device& device, std::string_view id, bool output) {
  // An input and an output channel may share an id, so the direction must match too.
  for (const auto& channel : device.channels)
    if (channel.output == output && id == channel.id) return &channel;
  return nullptr;
}

const table_attr* find_table_attr(const std::vector<table_attr>& attrs, std::string_view name) {
  for (const auto& attr : attrs)
    if (name == attr.name) return &attr;
  return nullptr;
}

}  // namespace iiosim
