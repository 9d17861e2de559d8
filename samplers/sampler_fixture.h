// A working directory for one sampler run: "conf/rx.conf", a paths file and
// sample files, then the run against the simulated board with its trace.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// The first lines of every run: the receive unit coming up.
extern const char* const kRxUnitTrace;
// The shutdown lines of a sampler.
extern const char* const kSamplerShutdown;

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
  std::vector<std::string> out_lines() const { return read_lines(dir / "out.txt"); }
};

std::string sample_lines(const std::vector<std::pair<int, int>>& samples);

// "out.txt" as numbers: each line's real and imaginary part.
std::vector<std::pair<double, double>> read_pairs(const std::string& path);
