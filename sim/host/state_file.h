// SPDX-License-Identifier: GPL-2.0-or-later
// The file that keeps the board's attribute values from one run to the
// next: one DEVICE/CHANNEL/in|out/ATTR=VALUE a line (DEVICE/ATTR for a
// device attribute, DEVICE/debug/ATTR and DEVICE/buffer/ATTR for the
// others).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/attributes.h"

namespace iiosim {

// Applies a line that names no modelled attribute; returns what is wrong
// with it, or an empty text.
using other_line = std::function<std::string(board_values&, const std::string& key, const std::string& value)>;

struct state_load {
  board_values values;  // power-on values unless the file was read whole
  std::string problem;  // empty when the file was absent or good
};

// The largest state file read. A board's values are a few kilobytes, but
// every attribute of the larger board holding a full page that escapes to
// twice its length still fits (about 3.4 MiB), so the file a write saves
// always loads again.
constexpr std::uint64_t kMaxStateBytes = 8 << 20;

// A missing file gives `start`. Every line goes through the same rules as
// a write, so a file that a write would refuse counts as damaged. The lines
// of modelled attributes are applied in write-back order whatever their
// order in the file (a hand-written file may name a gain before its gain
// mode), then the others in the file's order. Only a regular file is read.
state_load load_state(const std::string& path, const board_values& start = {}, const other_line& other = {});

// The same for the text of a state file.
state_load parse_state(const std::string& text, const board_values& start = {}, const other_line& other = {});

std::string state_text(const board_values& values);

// Text from the file as a message shows it: bytes other than printable
// ASCII escaped (\r, \n, \t, \\, \xNN), and cut after `max_bytes` of the
// original with "..." so that a huge line gives a short message.
constexpr size_t kShownBytes = 64;
std::string shown_text(std::string_view text, size_t max_bytes = kShownBytes);

// The problems a line can have, worded alike wherever lines are applied.
std::string unknown_attribute_problem(const std::string& key);
std::string refused_value_problem(const std::string& key, const std::string& value, int result);

// Written to a temporary file beside `path`, then renamed over it, so a
// reader never sees half a file. Returns an error text, empty on success.
std::string save_state(const std::string& path, const board_values& values);

}  // namespace iiosim
