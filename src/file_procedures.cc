// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_procedures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "checked_io.h"
#include "common/checks.h"
#include "common/failure_reason.h"
#include "common/run_control.h"
#include "config_warnings.h"
#include "string_procedures.h"

namespace {

// Opens a file to be counted; a missing path or file ends the run with `exit_code`.
FILE* open_for_counting(const char* path, int exit_code) {
  if (path == nullptr) {
    std::puts(" (!) No path.");
    call_shutdown(exit_code);
  }
  FILE* file = open_input(path);
  if (file == nullptr) {
    const int err = errno;
    std::printf(" (!) Could not open file \"%s\"\n", path);
    print_reason(file_open_reason(path, err));
    call_shutdown(exit_code);
  }
  return file;
}

// Bytes of a line as read by getline, without its newline.
size_t text_length(const char* line, ssize_t got) {
  size_t length = static_cast<size_t>(got);
  if (length > 0 && line[length - 1] == '\n') --length;
  return length;
}

}  // namespace

size_t count_lines(const char* path, size_t line_min_length) {
  FILE* file = open_for_counting(path, 200);
  char* line = nullptr;
  size_t capacity = 0;
  size_t nlines = 0;
  ssize_t got;
  while ((got = read_line(&line, &capacity, file, path)) != -1) {
    if (text_length(line, got) >= line_min_length) ++nlines;
  }
  std::fclose(file);
  free_str(&line);
  return nlines;
}

// A final newline ends the last line; it does not start another one.
size_t count_nl(const char* path) {
  FILE* file = open_for_counting(path, 201);
  char chunk[4096];
  size_t newlines = 0;
  bool empty = true;
  char last = '\n';
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    empty = false;
    for (size_t i = 0; i < got; ++i) newlines += chunk[i] == '\n';
    last = chunk[got - 1];
  }
  check_read(file, path);
  std::fclose(file);
  if (empty) return 0;
  return newlines + (last != '\n' ? 1 : 0);
}

// Two-line pairs: a key line naming a keyword of `dic`, then its value
// line, handed to `action` exactly as read. Other lines are skipped.
void read_config(const char* path, dictionary_t* dic, config_action action) {
  FILE* file = open_input(path);
  const int err = errno;
  ptrchk(file, "opening config file", path, [err, path] { return file_open_reason(path, err); });
  if (file == nullptr) return;  // only reached when null pointers are allowed
  uint8_t key = 0;
  uint8_t state = 0;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t got;
  bool carriage_return_reported = false;
  config_reading_path = path;
  config_reading_line = 0;
  while ((got = read_line(&line, &capacity, file, path)) != -1) {
    ++config_reading_line;
    const size_t length = text_length(line, got);
    // A file saved with CR LF line ends: said once, at its first such line.
    if (!carriage_return_reported && length > 0 && line[length - 1] == '\r') {
      config_warning("the line ends with a carriage return (CR LF line ends?): a key on such a line is not "
                     "recognised and a value keeps the carriage return; said once per file");
      carriage_return_reported = true;
    }
    if (state == 0) {
      // A NUL byte inside the line would hide its tail from the lookup.
      if (std::memchr(line, '\0', length) != nullptr) {
        key = 0;
        found_key = nullptr;
      } else {
        char* nl = strline(line);
        get_key(dic, line, &key);
        revert_strline(nl);
      }
      if (key != 0) state = 1;
    } else {
      action(key, line);
      --state;
    }
  }
  config_reading_path = nullptr;
  config_reading_line = 0;
  free_str(&line);
  std::fclose(file);
}
