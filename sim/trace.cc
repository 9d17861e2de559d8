// SPDX-License-Identifier: GPL-2.0-or-later
#include "trace.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "safe_files.h"
#include "shared_files.h"

namespace iiosim {

std::shared_ptr<trace_log> trace_log::open(const std::string& path, std::string& error) {
  return shared_file<trace_log>(path, [&]() -> std::shared_ptr<trace_log> {
    std::string problem;
    const int fd = open_regular_or_fifo_for_writing(path, problem);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
      if (fd >= 0) problem = std::strerror(errno), close(fd);
      error = "IIOSIM_TRACE: cannot open \"" + path + "\": " + problem;
      return nullptr;
    }
    return std::make_shared<trace_log>(file, path);
  });
}

trace_log::~trace_log() { std::fclose(file_); }

void trace_log::line(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() &&
                       std::fputc('\n', file_) != EOF && std::fflush(file_) == 0;
  if (written || failed_) return;
  failed_ = true;
  const std::string message =
      "iiosim: IIOSIM_TRACE: cannot write \"" + path_ + "\": " + std::strerror(errno) + "; trace lines are lost\n";
  std::fputs(message.c_str(), stderr);
}

std::string trace_value(std::string_view value) {
  std::string shown;
  shown.reserve(value.size());
  for (char c : value) {
    if (c == '\n')
      shown += "\\n";
    else
      shown += c;
  }
  return shown;
}

const char* direction_word(bool output) { return output ? "out" : "in"; }

}  // namespace iiosim
