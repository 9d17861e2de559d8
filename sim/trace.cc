// SPDX-License-Identifier: GPL-2.0-or-later
#include "trace.h"

#include <cerrno>
#include <cstring>

#include "shared_files.h"

namespace iiosim {

std::shared_ptr<trace_log> trace_log::open(const std::string& path, std::string& error) {
  return shared_file<trace_log>(path, [&]() -> std::shared_ptr<trace_log> {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
      error = "IIOSIM_TRACE: cannot open \"" + path + "\": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_shared<trace_log>(file);
  });
}

// Closes the file that open handed over, once the last shared_ptr to this log is gone.
trace_log::~trace_log() { std::fclose(file_); }

void trace_log::line(const std::string& text) {
  // Text and newline are joined before the write, so that one fwrite under the lock puts out the
  // whole line and threads cannot mix theirs.
  const std::string whole = text + '\n';
  std::lock_guard lock(mutex_);
  std::fwrite(whole.data(), 1, whole.size(), file_);
  // Flushed per line, so a test can watch the trace while the program still runs.
  std::fflush(file_);
}

std::string trace_value(std::string_view value) {
  std::string shown;
  shown.reserve(value.size());
  for (char c : value) {
    // A raw newline inside a value would split its trace line in two.
    if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

const char* direction_word(bool output) { return output ? "out" : "in"; }

}  // namespace iiosim
