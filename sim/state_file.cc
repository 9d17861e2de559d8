// SPDX-License-Identifier: GPL-2.0-or-later
#include "state_file.h"

#include <cstring>

#include "safe_files.h"

namespace iiosim {

namespace {

// A value takes one line of the file: a newline in it (a FIR filter's
// configuration) is written as \n and a backslash as \\.
std::string escaped(const std::string& value) {
  std::string text;
  for (const char c : value) {
    if (c == '\\') text += "\\\\";
    else if (c == '\n') text += "\\n";
    else text += c;
  }
  return text;
}

std::string unescaped(const std::string& text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      value += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      value += text[i];
    }
  }
  return value;
}

// Applies one line; returns what is wrong with it, or an empty text.
std::string apply_line(board_values& values, const std::string& line, const other_line& other) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return "no '=' in \"" + line + "\"";
  const std::string key = line.substr(0, equals), value = unescaped(line.substr(equals + 1));
  for (const auto& place : attribute_places()) {
    if (attribute_path(place) != key) continue;
    const int result = write_attribute(values, place.id, value);
    if (result < 0) return "value \"" + value + "\" of " + key + " refused (" + std::strerror(-result) + ")";
    return {};
  }
  // A write takes one newline off its end, so a kept value that still ends
  // in one came from a write with one more: it is written back that way.
  if (other) return other(values, key, !value.empty() && value.back() == '\n' ? value + '\n' : value);
  return "unknown attribute \"" + key + "\"";
}

}  // namespace

state_load load_state(const std::string& path, const board_values& start, const other_line& other) {
  state_load result;
  result.values = start;
  std::string text;
  bool absent = false;
  if (std::string problem = read_regular_file(path, kMaxStateBytes, text, absent); !problem.empty()) {
    result.problem = "cannot read it: " + problem;
    return result;
  }
  board_values values = start;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::string problem = apply_line(values, line, other);
    if (!problem.empty()) {
      result.problem = "line " + std::to_string(number) + ": " + problem;
      return result;
    }
  }
  result.values = values;
  return result;
}

std::string state_text(const board_values& values) {
  std::string text;
  for (const auto& [id, value] : writable_form(values)) text += attribute_path(place_of(id)) + "=" + escaped(value) + "\n";
  for (const auto& [key, value] : values.kept) text += key + "=" + escaped(value) + "\n";
  return text;
}

std::string save_state(const std::string& path, const board_values& values) {
  return replace_regular_file(path, state_text(values));
}

}  // namespace iiosim
