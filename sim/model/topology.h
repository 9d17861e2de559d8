// SPDX-License-Identifier: GPL-2.0-or-later
// Lookups in a board table by the names that the trace, the faults and
// the state file use: a device by its name (its id when it has none), a
// channel by its id and direction.
#pragma once

#include <string>
#include <string_view>

#include "model/board_table.h"

namespace iiosim {

std::string device_key(const table_device& device);

const table_device* find_table_device(const board_table& board, std::string_view key);
const table_channel* find_table_channel(const table_device& device, std::string_view id, bool output);
const table_attr* find_table_attr(const std::vector<table_attr>& attrs, std::string_view name);

}  // namespace iiosim
