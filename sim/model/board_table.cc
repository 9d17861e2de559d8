// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/board_table.h"

#include <cerrno>
#include <cstdlib>

#include "board_texts.h"

namespace iiosim {

namespace {

// Splitting n tabs gives n + 1 fields, and empty ones are kept so that later fields hold their
// positions: "a\t\tb" becomes "a", "" and "b". The result has at least one field, which apply_line
// relies on when it reads f[0].
std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t end = line.find('\t', start);
    // The second argument of substr is a length; npos takes the rest of the line for the last
    // field.
    fields.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Tables write a newline inside a value as \n.
std::string unescape(const std::string& value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only a backslash directly before an n is translated. Any other backslash, including one at
    // the very end, is copied as it stands.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += value[i];
    }
  }
  return text;
}

// The optional last field of an attribute line; -1 when it is not one.
int write_errno_of(const std::string& field) {
  // The errno values stay positive here. Zero is left for a line without the extra field, and -1
  // cannot be mistaken for an errno.
  if (field == "EACCES") return EACCES;
  if (field == "EINVAL") return EINVAL;
  return -1;
}

// Tables write "-" where a device or channel has no name or a channel has no format.
std::string dash_is_empty(const std::string& field) { return field == "-" ? "" : field; }

// The pointer goes into the vector and is good only until another device is added, so apply_line
// looks the device up afresh for each line.
table_device* device_of(board_table& table, const std::string& id) {
  for (auto& device : table.devices)
    if (device.id == id) return &device;
  return nullptr;
}

// The direction is part of the key: an input and an output channel may carry the same id.
table_channel* channel_of(table_device& device, const std::string& id, bool output) {
  for (auto& channel : device.channels)
    if (channel.id == id && channel.output == output) return &channel;
  return nullptr;
}

// Applies one line; returns what is wrong with it, or an empty text.
std::string apply_line(board_table& table, const std::vector<std::string>& f) {
  const std::string& kind = f[0];
  if (kind == "context-attr" && f.size() == 3) {
    table.context_attrs.emplace_back(f[1], unescape(f[2]));
    return {};
  }
  if (kind == "device" && f.size() == 3) {
    // A device line has to come before the lines of its channels and attributes, which find it by
    // this id.
    table.devices.push_back(table_device{f[1], dash_is_empty(f[2]), {}, {}, {}, {}});
    return {};
  }
  // Guards the reads of f[1] and f[2] below.
  if (f.size() < 3) return "too few fields";
  table_device* device = device_of(table, f[1]);
  if (device == nullptr) return "unknown device " + f[1];
  if (kind == "channel" && f.size() == 7) {
    table_channel channel;
    channel.id = f[2];
    channel.output = f[3] == "out";
    channel.name = dash_is_empty(f[4]);
    // A dash leaves scan_index at -1, a channel that carries no samples.
    if (f[5] != "-") channel.scan_index = std::atoi(f[5].c_str());
    channel.format = dash_is_empty(f[6]);
    device->channels.push_back(std::move(channel));
    return {};
  }
  // Attribute lines: the fields of the facts tables, then the optional
  // write error.
  const size_t fields = kind == "attr" ? 7 : 4;
  // An attr line has kind, device, channel, direction, name, file and value; the other kinds have
  // kind, device, name and value. One field more is the write error.
  if (f.size() != fields && f.size() != fields + 1) return "wrong number of fields";
  // Without the extra field, f.back() is the value and must not be read as an error name.
  const int write_errno = f.size() == fields ? 0 : write_errno_of(f.back());
  if (write_errno < 0) return "unknown write error " + f.back();
  if (kind == "attr") {
    table_channel* channel = channel_of(*device, f[2], f[3] == "out");
    if (channel == nullptr) return "unknown channel " + f[2];
    channel->attrs.push_back(table_attr{f[4], f[5], unescape(f[6]), write_errno});
    return {};
  }
  // These attributes have no separate file name, so the name serves as both.
  table_attr attr{f[2], f[2], unescape(f[3]), write_errno};
  // The comma operator stores the attribute and then returns the empty text that means success.
  if (kind == "device-attr") return device->attrs.push_back(attr), "";
  if (kind == "buffer-attr") return device->buffer_attrs.push_back(attr), "";
  if (kind == "debug-attr") return device->debug_attrs.push_back(attr), "";
  return "unknown line kind " + kind;
}

// A table that fails to parse gives nullptr, the same answer builtin_board has for an unknown
// name.
const board_table* parsed(const char* text) {
  std::string error;
  auto* table = new board_table(parse_board_table(text, error));  // lives as long as the process
  return error.empty() ? table : nullptr;
}

}  // namespace

// Stops at the first bad line and returns an empty table, not the part read so far. The error is
// written only on failure, so the caller must pass in an empty string to tell the two apart.
board_table parse_board_table(std::string_view text, std::string& error) {
  board_table table;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; start then passes the end of the text and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Empty lines are counted before they are skipped, so that the number in a message matches the
    // text.
    ++number;
    if (line.empty()) continue;
    const std::string problem = apply_line(table, split_tabs(line));
    if (!problem.empty()) {
      error = "line " + std::to_string(number) + ": " + problem;
      return {};
    }
  }
  return table;
}

// Each table is parsed the first time it is asked for: a process uses one
// board, and parsing is much of a context's creation.
const board_table* builtin_board(std::string_view name) {
  if (name == "ad9361") {
    // A static in each branch parses only the board asked for, and only once, even when several
    // threads ask at the same time.
    static const board_table* const ad9361 = parsed(kAd9361Table);
    return ad9361;
  }
  if (name == "pluto") {
    static const board_table* const pluto = parsed(kPlutoTable);
    return pluto;
  }
  return nullptr;
}

// Kept by hand: a board added to builtin_board needs its name here too.
const char* builtin_board_names() { return "ad9361, pluto"; }

}  // namespace iiosim
