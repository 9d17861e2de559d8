#include "state_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace iiosim {

namespace {

// Applies one line; returns what is wrong with it, or an empty text.
std::string apply_line(board_values& values, const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return "no '=' in \"" + line + "\"";
  const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
  for (const auto& place : attribute_places()) {
    if (attribute_path(place) != key) continue;
    const int result = write_attribute(values, place.id, value);
    if (result < 0) return "value \"" + value + "\" of " + key + " refused (" + std::strerror(-result) + ")";
    return {};
  }
  return "unknown attribute \"" + key + "\"";
}

}  // namespace

state_load load_state(const std::string& path) {
  state_load result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno != ENOENT) result.problem = std::string("cannot read it: ") + std::strerror(errno);
    return result;
  }
  board_values values;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    const std::string problem = apply_line(values, line);
    if (!problem.empty()) {
      result.problem = "line " + std::to_string(number) + ": " + problem;
      return result;
    }
  }
  if (in.bad()) {
    result.problem = "read error";
    return result;
  }
  result.values = values;
  return result;
}

std::string state_text(const board_values& values) {
  std::string text;
  for (const auto& [id, value] : writable_form(values)) text += attribute_path(place_of(id)) + "=" + value + "\n";
  return text;
}

std::string save_state(const std::string& path, const board_values& values) {
  const std::string temporary = path + ".tmp." + std::to_string(getpid());
  const std::string text = state_text(values);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return temporary + ": " + std::strerror(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    std::remove(temporary.c_str());
    return temporary + ": " + std::strerror(written ? errno : write_errno);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_errno = errno;
    std::remove(temporary.c_str());
    return path + ": " + std::strerror(rename_errno);
  }
  return {};
}

}  // namespace iiosim
