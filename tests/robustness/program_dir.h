// SPDX-License-Identifier: GPL-2.0-or-later
// A working directory in which any of the five programs has a normal run,
// what each program asks of the board, and the trace check that a run
// released exactly what it acquired.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

// What a program looks up, writes and reads on the board, by the names the
// simulated board's faults take.
struct program_traits {
  std::string name;
  bool earlier;             // built on the earlier edition (bare messages)
  std::string stream;       // its streaming device
  std::string direction;    // "in" or "out"
  std::string lo;           // its LO channel on ad9361-phy
  std::vector<std::pair<std::string, std::string>> writes;  // CHANNEL/DIR/ATTR, the value shown when refused
  std::vector<std::string> reads;                           // CHANNEL/DIR/ATTR of ad9361-phy
  bool pushes;
  bool queries_sample_size;
  bool sends;               // runs until SIGINT
};

const std::vector<program_traits>& all_programs();
inline void PrintTo(const program_traits& program, std::ostream* os) { *os << program.name; }

// conf/, seq/ and the paths file for a normal run of `program`.
void prepare_dir(const temp_dir& dir, const program_traits& program);

struct program_run {
  run_result result;
  std::string trace;
};
// Runs `program` in `dir` with the board's trace in dir/"trace" and the
// given faults; a sender gets SIGINT once its first push is in the trace
// unless `options` says when.
program_run run_in(const temp_dir& dir, const program_traits& program, const std::string& faults,
                   run_options options = {});

// The shutdown lines of the program's edition, as stdout ends with them.
std::string shutdown_tail(const program_traits& program);

// The context, the buffer and the streaming channels found, as the trace
// shows them acquired, are each released once, after the last of them, in
// the order buffer, channels, context; nothing else is released.
void expect_released_what_was_acquired(const std::string& trace);
