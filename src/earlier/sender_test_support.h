// SPDX-License-Identifier: GPL-2.0-or-later
// Runs steadytone or squarewave against the simulated board and collects
// what it left: output, status, the board's trace and capture. Also sends
// SIGINT at moments that the program's output cannot mark.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

inline const char* const kNotice = "Waiting for process to finish... Got signal 2\n";
inline const char* const kShutdownLines =
    "* Destroying buffers\n"
    "* Disabling streaming channels\n"
    "* Destroying context\n";

struct iq_sample {
  int16_t i, q;
  bool operator==(const iq_sample&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const iq_sample& s) {
  return os << "(" << s.i << "," << s.q << ")";
}

// Little-endian int16 I,Q pairs, as the capture's data file holds them.
std::vector<iq_sample> decode_iq(const std::string& bytes);

struct sender_run {
  temp_dir dir;
  run_result result;
  std::string trace;
  std::vector<iq_sample> capture;  // every recorded push, in order
  std::string capture_meta;
};

// What a thread of the test does while the program runs: `moment` returns
// once the program (this pid) has reached the point to interrupt (false:
// it never did), then SIGINT goes to the program and `after` runs.
struct interrupt_plan {
  std::function<bool(pid_t)> moment;
  std::function<void()> after;
};

// Runs `program` (steadytone, squarewave) in run->dir with the board's
// trace and capture (under run->dir/"capture"), and IIOSIM_FAULTS when
// given; with a plan, SIGINT comes from a thread that follows it.
void run_sender(sender_run* run, const std::string& program, const std::string& faults = "",
                run_options options = {}, const interrupt_plan* plan = nullptr);

// Runs `program` with SIGINT landing in set-up: the board's trace is a
// FIFO whose pipe is full, so the program waits in its first board
// operation, after its handler is in place, until the test has sent the
// signal and reads the trace. No timing is involved.
void run_sender_interrupted_in_set_up(sender_run* run, const std::string& program);

// Moments for a plan, each bounded by a few seconds.
// The file at `path` holds `text`.
bool file_shows(const std::string& path, const std::string& text);
// The program `pid` waits in a write to its trace pipe `trace`.
bool program_held(const full_fifo& trace, pid_t pid);

std::vector<std::string> lines_of(const std::string& text);
size_t count_of(const std::string& text, const std::string& part);
