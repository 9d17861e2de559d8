// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Gives the process a directory of its own and moves into it, so it must run before write_input,
// which opens names relative to the current directory.
void enter_work_dir() {
  static bool entered = false;
  if (entered) return;
  // In memory where there is such a file system: every input is a file.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/suite-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  // The exit handler captures nothing and runs after pattern is gone, so it needs this static copy
  // of the name that mkdtemp filled in.
  static std::string work_dir = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
  });
  entered = true;
}

void write_input(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void write_text(const char* name, const std::string& text) {
  write_input(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
