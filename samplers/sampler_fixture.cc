// SPDX-License-Identifier: GPL-2.0-or-later
#include "sampler_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Key and value lines alternate. The extra settings come last, so they are applied after the basic
// ones and must begin with a key line.
void sampler_run::configure(const std::string& seqlen, const std::string& extra) {
  conf("Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n2 MHz\nlen\n1024\nseqlen\n" + seqlen + "\npath\npaths.txt\n" +
       extra);
}

std::string sample_lines(const std::vector<std::pair<int, int>>& samples) {
  std::string text;
  for (auto [i, q] : samples) text += std::to_string(i) + "\t" + std::to_string(q) + "\n";
  return text;
}

// The order in the paths file decides which sequence is the first operand and which the conjugated
// one.
void sampler_run::sequences(const std::vector<std::pair<int, int>>& first,
                            const std::vector<std::pair<int, int>>& second) {
  file("seq/a.txt", sample_lines(first));
  file("seq/b.txt", sample_lines(second));
  paths("seq/a.txt\nseq/b.txt\n");
}

void sampler_run::run(const std::string& program, run_options options) {
  // Each run traces into its own directory. The options are a copy, so the caller's are not
  // changed.
  options.env.push_back("IIOSIM_TRACE=" + (dir / "trace"));
  // The sanitizer build ends the program on a huge allocation instead of
  // returning null unless told otherwise. Set here, where the program
  // inherits it, so options the runner was given are kept too.
  static const bool asan_options_set = [] {
    // Options already present stay in front, joined by a colon: "a=1" becomes
    // "a=1:allocator_may_return_null=1". The static initialiser runs once, so later runs do not
    // append it again.
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string merged = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    return setenv("ASAN_OPTIONS", (merged + "allocator_may_return_null=1").c_str(), 1) == 0;
  }();
  (void)asan_options_set;
  result = run_program(program_path(program), dir.path, options);
  trace = read_file(dir / "trace");
}

void sampler_run::correlate(const std::string& program, const std::vector<std::pair<int, int>>& first,
                            const std::vector<std::pair<int, int>>& second) {
  // The configured size is that of the first sequence alone; the tests pass a second one of equal
  // length.
  configure(std::to_string(first.size()));
  sequences(first, second);
  run(program);
}

// Expects lags in ascending order, with lag 0 in the middle: of five entries index 2 is lag 0 and
// index 3 is lag 1. Equal peaks give the lowest lag, and an empty list gives 0.
long peak_lag(const std::vector<std::pair<double, double>>& lags) {
  size_t peak = 0;
  for (size_t i = 0; i < lags.size(); ++i)
    if (std::hypot(lags[i].first, lags[i].second) > std::hypot(lags[peak].first, lags[peak].second))
      peak = i;
  return static_cast<long>(peak) - static_cast<long>(lags.size() / 2);
}

std::vector<std::pair<double, double>> read_pairs(const std::string& path) {
  std::vector<std::pair<double, double>> pairs;
  for (const std::string& line : read_lines(path)) {
    double re = 0, im = 0;
    // The blank in the format also matches a tab. Lines without two numbers are skipped silently,
    // so callers check the count.
    if (std::sscanf(line.c_str(), "%lf %lf", &re, &im) == 2) pairs.emplace_back(re, im);
  }
  return pairs;
}

std::string mask_timing(const std::string& out) {
  std::string masked;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    for (const char* label : {"CPU time used (per clock()): ", "Wall time passed: "}) {
      const std::string prefix = label;
      // A line is masked only if it starts with the label, ends in " ms" and has something
      // between: "Wall time passed: 12 ms" becomes "Wall time passed: # ms". Any other form stays
      // as it is and fails the comparison.
      if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 3 &&
          line.compare(line.size() - 3, 3, " ms") == 0)
        line = prefix + "# ms";
    }
    masked += line;
    // A newline is added back only where there was one, so a missing final newline still shows.
    if (end < out.size()) masked += '\n';
    pos = end + 1;
  }
  return masked;
}

void check_gain_cases(const char* program, const std::vector<gain_case>& cases) {
  for (const gain_case& c : cases) {
    SCOPED_TRACE(c.what);
    sampler_run run;
    run.configure("1", c.settings);
    run.file("seq/a.txt", "1\t1\n");
    // With a single sequence the programs skip the correlation, and its timing and output file, so
    // a case tests the settings alone.
    run.paths("seq/a.txt\n");
    run.run(program);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.err, c.err);
    // The trace also holds the writes for the basic settings; only those for gain and gain mode
    // are kept, in their order.
    std::string writes;
    for (const std::string& line : read_lines(run.dir / "trace"))
      if (line.rfind("write ad9361-phy voltage0 in hardwaregain ", 0) == 0 ||
          line.rfind("write ad9361-phy voltage0 in gain_control_mode ", 0) == 0)
        writes += line + "\n";
    EXPECT_EQ(writes, c.gain_writes);
    if (!c.report_line.empty()) {
      EXPECT_NE(run.result.out.find(c.report_line), std::string::npos) << run.result.out;
    }
  }
}
