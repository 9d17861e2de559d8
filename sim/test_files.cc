/*
 * Gives tests a temporary directory of their own, tied to an object's lifetime, and reads and
 * writes whole files byte for byte.
 */
#include "test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace iiosim::testing {

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "iiosim-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

scratch_dir::~scratch_dir() {
  // With an error code remove_all reports failures instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace iiosim::testing
