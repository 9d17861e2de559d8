// The file that keeps the board's attribute values from one run to the
// next: one DEVICE/CHANNEL/in|out/ATTR=VALUE a line.
#pragma once

#include <string>

#include "attributes.h"

namespace iiosim {

struct state_load {
  board_values values;  // power-on values unless the file was read whole
  std::string problem;  // empty when the file was absent or good
};

// A missing file gives power-on values. Every line goes through the same
// rules as a write, so a file that a write would refuse counts as damaged.
state_load load_state(const std::string& path);

std::string state_text(const board_values& values);

// Written to a temporary file beside `path`, then renamed over it, so a
// reader never sees half a file. Returns an error text, empty on success.
std::string save_state(const std::string& path, const board_values& values);

}  // namespace iiosim
