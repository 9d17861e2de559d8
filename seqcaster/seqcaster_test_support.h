// SPDX-License-Identifier: GPL-2.0-or-later
// Runs seqcaster in a fresh working directory against the simulated board
// and collects what it left: output, status, the board's trace and capture.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "expected_output.h"
#include "process.h"

// The report's closing line; once it is out, set-up is over. It reaches the
// pipe while seqcaster waits only because its stdout is line-buffered.
inline const char* const kDivider = "----\t-----\t-----\t-----\t-----\n";

struct iq_sample {
  int16_t i, q;
  bool operator==(const iq_sample&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const iq_sample& s) {
  return os << "(" << s.i << "," << s.q << ")";
}

// How a run is expected to end. A run that reaches transmission gets a
// SIGINT once its report is out; one that ends by itself gets none, so no
// stop notice mixes into its output.
enum class ends { on_sigint, by_itself };

struct tx_run {
  temp_dir dir;
  run_result result;
  std::string trace;
  std::vector<iq_sample> capture;  // samples of every recorded push
};

// Writes conf/tx.conf and seq/seq1.txt (none: no file) and runs seqcaster
// with the board's trace and capture, and IIOSIM_FAULTS when given.
void run_seqcaster(tx_run* run, const std::optional<std::string>& conf, const std::optional<std::string>& seq,
                   ends end = ends::on_sigint, const std::string& faults = "", run_options options = {});

// The samples of the capture at `prefix` (its .sigmf-data file).
std::vector<iq_sample> read_capture(const std::string& prefix);

// The rest of the first stdout line that starts with `label`, or "<none>".
std::string line_after(const std::string& out, const std::string& label);
size_t count_of(const std::string& text, const std::string& part);
// The trace lines that start with one of `prefixes`, in order.
std::vector<std::string> trace_lines(const std::string& trace, const std::vector<std::string>& prefixes);

// zeros_pre zeros, `periods` times `sequence`, zeros_post zeros.
std::vector<iq_sample> layout(size_t zeros_pre, const std::vector<iq_sample>& sequence, size_t periods,
                              size_t zeros_post);

// Sample file text from (I, Q) pairs, one "I\tQ\n" a line.
std::string sample_file(const std::vector<iq_sample>& values);
