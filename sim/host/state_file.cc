// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/state_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "host/safe_files.h"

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

// Reverses escaped. Both characters of a pair are consumed together, so \\n gives a backslash and
// an n, not a newline. A backslash before any other character, or at the very end, is kept as it
// stands.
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

// A line that is split but not yet applied. It carries its number because sorting moves lines,
// while messages must name the place in the file.
struct state_line {
  int number;
  std::string key, value;
  std::optional<attr_id> modelled;
};

// Applies one line; returns what is wrong with it, or an empty text.
std::string apply_line(board_values& values, const state_line& line, const other_line& other) {
  if (line.modelled) {
    const int result = write_attribute(values, *line.modelled, line.value);
    return result < 0 ? refused_value_problem(line.key, line.value, result) : std::string();
  }
  // Without a handler for other lines, a key that is not modelled makes the whole text count as
  // damaged.
  if (other) return other(values, line.key, line.value);
  return unknown_attribute_problem(line.key);
}

std::optional<attr_id> modelled_attribute(const std::string& key) {
  for (const auto& place : attribute_places())
    if (attribute_path(place) == key) return place.id;
  return std::nullopt;
}

}  // namespace

state_load load_state(const std::string& path, const board_values& start, const other_line& other) {
  state_load result;
  result.values = start;
  std::string text;
  bool absent = false;
  // An absent file is no problem here: the text stays empty, and parse_state then returns the
  // start values unchanged.
  if (std::string problem = read_regular_file(path, kMaxStateBytes, text, absent); !problem.empty()) {
    result.problem = "cannot read it: " + problem;
    return result;
  }
  return parse_state(text, start, other);
}

state_load parse_state(const std::string& text, const board_values& start, const other_line& other) {
  state_load result;
  result.values = start;
  std::vector<state_line> lines;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts; at then becomes text.size() + 1, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    // Counted before blank and comment lines are skipped, so that the number matches what an
    // editor shows.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so a value may hold further ones but a key cannot.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      result.problem = "line " + std::to_string(number) + ": no '=' in \"" + shown_text(line) + "\"";
      return result;
    }
    std::string key(line.substr(0, equals));
    // Has to be looked up before the key is moved into the list below.
    auto modelled = modelled_attribute(key);
    lines.push_back({number, std::move(key), unescaped(std::string(line.substr(equals + 1))), modelled});
  }
  // Governing attributes first; lines of one attribute keep their order.
  std::stable_sort(lines.begin(), lines.end(), [](const state_line& a, const state_line& b) {
    const auto rank = [](const state_line& line) {
      // Lines of other attributes get the largest rank and so come last; the stable sort keeps
      // them in file order.
      return line.modelled ? write_back_rank(*line.modelled) : std::numeric_limits<int>::max();
    };
    return rank(a) < rank(b);
  });
  // Lines are applied to a copy while result.values still holds the start values, so a refused
  // line leaves no trace of the good ones before it.
  board_values values = start;
  for (const state_line& line : lines) {
    const std::string problem = apply_line(values, line, other);
    if (!problem.empty()) {
      result.problem = "line " + std::to_string(line.number) + ": " + problem;
      return result;
    }
  }
  result.values = values;
  return result;
}

// Writes the form that parse_state reads. Entries in kept follow the modelled attributes; one
// whose key is not modelled loads again only when the caller passes a handler for other lines.
std::string state_text(const board_values& values) {
  std::string text;
  for (const auto& [id, value] : writable_form(values)) text += attribute_path(place_of(id)) + "=" + escaped(value) + "\n";
  for (const auto& [key, value] : values.kept) text += key + "=" + escaped(value) + "\n";
  return text;
}

// The limit counts bytes of the input, not of the output: 64 bytes that each become \xNN give 256
// characters, plus the "..." when more follow.
std::string shown_text(std::string_view text, size_t max_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size() && i < max_bytes; ++i) {
    // Must be unsigned: a negative char such as 0xff would give a negative index into kHex.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\t') shown += "\\t";
    else if (c == '\\') shown += "\\\\";
    else if (c < 0x20 || c >= 0x7f) shown += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    else shown += static_cast<char>(c);
  }
  if (text.size() > max_bytes) shown += "...";
  return shown;
}

std::string unknown_attribute_problem(const std::string& key) {
  return "unknown attribute \"" + shown_text(key) + "\"";
}

// Expects the negative errno that write_attribute returns and turns it round for strerror, so
// -EINVAL shows as "Invalid argument".
std::string refused_value_problem(const std::string& key, const std::string& value, int result) {
  return "value \"" + shown_text(value) + "\" of " + shown_text(key) + " refused (" + std::strerror(-result) + ")";
}

std::string save_state(const std::string& path, const board_values& values) {
  return replace_regular_file(path, state_text(values));
}

}  // namespace iiosim
