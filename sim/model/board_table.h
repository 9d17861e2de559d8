// SPDX-License-Identifier: GPL-2.0-or-later
// A board's IIO context as data: the tables under boards/ (one line per
// context attribute, device, channel and attribute, in libiio's order),
// parsed into plain records that the simulated board is built from.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iiosim {

// A value of "ERROR" in a table: reading the attribute fails on the board.
// An attribute line may end in one more field, "EACCES" or "EINVAL": every
// write of the attribute fails with that error.
constexpr std::string_view kFailingValue = "ERROR";

struct table_attr {
  std::string name;
  std::string filename;  // the sysfs file behind a channel attribute
  std::string value;     // power-on text, without newline
  // What every write gets, from the line's optional last field: EACCES for
  // a file the driver exposes read-only, EINVAL for one whose driver
  // refuses every value (a sensor reading). 0: the rules decide.
  int write_errno = 0;
};

struct table_channel {
  std::string id;
  std::string name;      // empty when the channel has none
  bool output = false;
  int scan_index = -1;   // -1: carries no samples
  std::string format;    // "le:S12/16>>0", empty for non-scan channels
  std::vector<table_attr> attrs;
};

struct table_device {
  std::string id;    // iio:deviceN
  std::string name;  // empty when the device has none
  std::vector<table_channel> channels;
  std::vector<table_attr> attrs, buffer_attrs, debug_attrs;
};

struct board_table {
  std::vector<std::pair<std::string, std::string>> context_attrs;
  std::vector<table_device> devices;
};

// Parses a table; on a malformed line the error names it.
board_table parse_board_table(std::string_view text, std::string& error);

// The boards built in: "ad9361" (the default) and "pluto"; nullptr for
// any other name.
const board_table* builtin_board(std::string_view name);

// The names builtin_board knows, for messages.
const char* builtin_board_names();

}  // namespace iiosim
