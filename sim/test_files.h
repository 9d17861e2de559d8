// Small file helpers for the simulated board's tests.
#pragma once

#include <string>

namespace iiosim::testing {

// A fresh directory, removed with its contents at the end of the scope.
struct scratch_dir {
  std::string path;
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_text_file(const std::string& path, const std::string& text);
std::string read_text_file(const std::string& path);
bool exists(const std::string& path);

}  // namespace iiosim::testing
