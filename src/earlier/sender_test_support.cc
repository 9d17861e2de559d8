// SPDX-License-Identifier: GPL-2.0-or-later
#include "sender_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
// Bounds the polling in file_shows and program_held, so that a program that never gets there fails
// the test instead of hanging it.
constexpr auto kMomentLimit = std::chrono::seconds(20);

}  // namespace

std::vector<iq_sample> decode_iq(const std::string& bytes) {
  std::vector<iq_sample> samples;
  samples.reserve(bytes.size() / 4);
  auto word = [&](size_t k) {
    // The bytes become unsigned first, since a negative char would spread its sign over the high
    // byte: FF 07 gives 2047.
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[k]) | (static_cast<uint8_t>(bytes[k + 1]) << 8));
  };
  // One to three bytes left over at the end are no whole sample and are dropped.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) samples.push_back({word(at), word(at + 2)});
  return samples;
}

void run_sender(sender_run* run, const std::string& program, const std::string& faults, run_options options,
                const interrupt_plan* plan) {
  options.env.push_back("IIOSIM_TRACE=" + (run->dir / "trace"));
  options.env.push_back("IIOSIM_CAPTURE=" + (run->dir / "capture"));
  if (!faults.empty()) options.env.push_back("IIOSIM_FAULTS=" + faults);

  std::thread helper;
  bool reached = false;
  if (plan != nullptr) {
    options.started = [&](pid_t child) {
      // The pid is captured by value because the callback returns while the thread still runs;
      // what is captured by reference lives until the join below.
      helper = std::thread([&, child] {
        reached = plan->moment(child);
        if (reached) kill(child, SIGINT);
        // Runs even when the moment was missed: a program blocked on its trace pipe can go on only
        // once somebody reads it.
        if (plan->after) plan->after();
      });
    };
  }
  run->result = run_program(program_path(program), run->dir.path, options);
  // The join must come before `reached` is read, as the thread writes it. Without a plan there is
  // no thread to join.
  if (helper.joinable()) helper.join();
  if (plan != nullptr) {
    EXPECT_TRUE(reached) << program << " never reached the moment to interrupt";
  }
  // A test that reads the trace or the capture through a FIFO has it already.
  auto regular = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  };
  const std::string trace = run->dir / "trace";
  // Opening a FIFO for reading here would wait for a writer that has already ended.
  if (regular(trace)) run->trace = read_file(trace);
  const std::string data = run->dir / "capture.sigmf-data";
  if (regular(data)) run->capture = decode_iq(read_file(data));
  run->capture_meta = read_file(run->dir / "capture.sigmf-meta");
}

void run_sender_interrupted_in_set_up(sender_run* run, const std::string& program) {
  full_fifo trace(run->dir / "trace");
  // The trace is drained only after the signal is sent, so the program is still held in set-up
  // when SIGINT arrives.
  const interrupt_plan plan{[&](pid_t pid) { return program_held(trace, pid); }, [&] { run->trace = trace.drain(); }};
  run_sender(run, program, "", {}, &plan);
}

bool file_shows(const std::string& path, const std::string& text) {
  const auto deadline = clock_type::now() + kMomentLimit;
  while (clock_type::now() < deadline) {
    // The file is read whole each time, so a text that was half written in one round is found in a
    // later one.
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool program_held(const full_fifo& trace, pid_t pid) {
  const auto deadline = clock_type::now() + kMomentLimit;
  while (clock_type::now() < deadline) {
    if (trace.holds(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n" gives one line, and an empty text gives none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search goes on behind each match, so "aa" counts twice in "aaaa". `part` must not be
  // empty, or the position would never advance.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}
