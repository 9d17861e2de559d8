// SPDX-License-Identifier: GPL-2.0-or-later
// A working directory for one sampler run: "conf/rx.conf", a paths file and
// sample files, then the run against the simulated board with its trace.
#pragma once

#include <string>
#include <vector>

#include "expected_output.h"
#include "process.h"

// The first lines of every run: the receive unit coming up.
// The shutdown lines of a sampler.

struct sampler_run {
  temp_dir dir;
  run_result result;
  std::string trace;

  // A configuration of the usual keys; `extra` lines follow them.
  void configure(const std::string& seqlen, const std::string& extra = "");
  void conf(const std::string& text) { write_file(dir / "conf/rx.conf", text); }
  void paths(const std::string& text) { write_file(dir / "paths.txt", text); }
  void file(const std::string& name, const std::string& text) { write_file(dir / name, text); }
  // Two sequences, listed in this order, each "I\tQ" per element.
  void sequences(const std::vector<std::pair<int, int>>& first,
                 const std::vector<std::pair<int, int>>& second);

  void run(const std::string& program, run_options options = {});
  // A run of `program` on the two sequences, seqlen their length.
  void correlate(const std::string& program, const std::vector<std::pair<int, int>>& first,
                 const std::vector<std::pair<int, int>>& second);
  std::vector<std::string> out_lines() const { return read_lines(dir / "out.txt"); }
};

std::string sample_lines(const std::vector<std::pair<int, int>>& samples);

// "out.txt" as numbers: each line's real and imaginary part.
std::vector<std::pair<double, double>> read_pairs(const std::string& path);

// The lag, -(M - 1) up to M - 1, of the largest magnitude in `lags`.
long peak_lag(const std::vector<std::pair<double, double>>& lags);

// Stdout with the figures of the two timing lines replaced by "#".
std::string mask_timing(const std::string& out);

// A gain or AGC setting and what the board and the report show of it.
struct gain_case {
  const char* what;
  std::string settings;      // lines after the usual configuration
  int status;
  std::string gain_writes;   // the trace's writes of the two gain attributes
  std::string report_line;   // in the report, or "" when it ends before
  std::string err;
};
void check_gain_cases(const char* program, const std::vector<gain_case>& cases);
