// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one of the suite's programs as a child process, the way an operator
// would: in a working directory, against the simulated board, with SIGINT
// (or other signals) sent on cue. Used by the process-level tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct run_options {
  std::vector<std::string> args;   // command-line arguments (the programs answer only -h, --help, --version)
  std::vector<std::string> wrapper;  // a command that runs the program (valgrind and its options)
  std::vector<std::string> env;    // extra "NAME=value" entries
  bool use_sim = true;             // load the simulated board instead of libiio
  bool realtime = false;           // let the simulated board pace pushes
  std::string interrupt_after;     // send SIGINT once stdout holds this text
  std::function<bool()> interrupt_when;  // or once this holds (polled every 20 ms)
  int interrupt_delay_ms = 0;      // wait this long after the text first
  int interrupts = 1;              // SIGINTs to send, 200 ms apart
  std::vector<int> signals;        // or these signals in turn, 200 ms apart, instead of SIGINTs
  std::vector<int> ignored;        // signals ignored when the program starts, as nohup leaves SIGHUP
  int* child_pid = nullptr;        // set to the child's pid once it runs (for interrupt_when)
  // Called here once the child exists. A test's own thread that follows the
  // child starts in it: a fork beside a running thread can leave the child
  // hung before its exec under qemu-user, where the board build's tests run.
  std::function<void(int pid)> started;
  double timeout_s = 60;           // then the child is killed
  bool stdout_closed = false;      // the reader of stdout goes away at once, as `| head` does
  std::string stdout_path;         // or stdout goes to this file, as `> /dev/full` sends it
  long long file_size_limit = -1;  // RLIMIT_FSIZE of the child in bytes, as `ulimit -f` sets it
};

struct run_result {
  std::string out;
  std::string err;
  int status = -1;          // exit status, or -1 when killed by a signal
  int term_signal = 0;      // the signal that killed it, if any
  bool timed_out = false;
};

// Whether the programs run through an emulator (the board build).
bool programs_emulated();
// Path of a program of the suite in the build tree (<build>/bin/NAME).
std::string program_path(const std::string& name);
// Directory that holds the simulated board's libiio.so.0.
std::string sim_dir();

run_result run_program(const std::string& program, const std::string& cwd,
                       const run_options& options = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A FIFO made at `path` whose one-page pipe is already full but for `room`
// bytes, so that a program that opens it for writing (the simulated board's
// trace) stops at the first write that does not fit until the test reads.
// The test holds the read end; the program does not inherit it.
struct full_fifo {
  int read_fd = -1;
  size_t filler = 0;  // bytes put in before the program's
  explicit full_fifo(const std::string& path, size_t room = 0);
  ~full_fifo();
  full_fifo(const full_fifo&) = delete;
  full_fifo& operator=(const full_fifo&) = delete;
  // What the program wrote, read until it closes its end (bounded in time).
  std::string drain();
  // True once a thread of process `pid` sleeps in a system call on this
  // FIFO: the program's write that does not fit. A process merely asleep
  // elsewhere (an emulator waits on its own locks before the program has
  // set its handlers) does not count.
  bool holds(int pid) const;
};

// Writes `content` to `path`, creating the parent directories.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);
bool file_exists(const std::string& path);
