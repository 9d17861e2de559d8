// SPDX-License-Identifier: GPL-2.0-or-later
// The operation trace (IIOSIM_TRACE): one line per board operation, each
// flushed at once so that a killed process leaves every line behind. The
// file is a regular file or a FIFO, opened as host/safe_files.h does; the
// contexts of every thread share one log: a line goes out whole.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace iiosim {

class trace_log {
 public:
  // nullptr and an error text when the file cannot be opened.
  static std::shared_ptr<trace_log> open(const std::string& path, std::string& error);
  trace_log(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~trace_log();
  trace_log(const trace_log&) = delete;
  trace_log& operator=(const trace_log&) = delete;

  // A line that cannot be written (a full disk) is lost; the first such
  // loss is reported on standard error.
  void line(const std::string& text);

 private:
  std::mutex mutex_;
  std::FILE* file_;
  std::string path_;
  bool failed_ = false;
};

// A value as the trace shows it: verbatim, a newline written as \n.
std::string trace_value(std::string_view value);

const char* direction_word(bool output);

}  // namespace iiosim
