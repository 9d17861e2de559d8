#include "sampler_fixture.h"

#include <cstdio>
#include <cstdlib>

const char* const kRxUnitTrace =
    "context-local ok\n"
    "find-device ad9361-phy ok\n"
    "find-device cf-ad9361-lpc ok\n"
    "find-channel ad9361-phy voltage0 in ok\n"
    "write ad9361-phy voltage0 in rf_port_select -> 11 = A_BALANCED\n"
    "find-channel ad9361-phy altvoltage0 out ok\n"
    "find-channel cf-ad9361-lpc voltage0 in ok\n"
    "find-channel cf-ad9361-lpc voltage1 in ok\n"
    "enable cf-ad9361-lpc voltage0 in\n"
    "enable cf-ad9361-lpc voltage1 in\n";

const char* const kSamplerShutdown =
    "\n (/) SHUTDOWN\n"
    " (*) Destroying buffer\n"
    " (*) Disabling streaming channels\n"
    " (OK) RF unit disabled\n"
    " (*) Destroying context\n";

void sampler_run::configure(const std::string& seqlen, const std::string& extra) {
  conf("Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n2 MHz\nlen\n1024\nseqlen\n" + seqlen + "\npath\npaths.txt\n" +
       extra);
}

std::string sample_lines(const std::vector<std::pair<int, int>>& samples) {
  std::string text;
  for (auto [i, q] : samples) text += std::to_string(i) + "\t" + std::to_string(q) + "\n";
  return text;
}

void sampler_run::sequences(const std::vector<std::pair<int, int>>& first,
                            const std::vector<std::pair<int, int>>& second) {
  file("seq/a.txt", sample_lines(first));
  file("seq/b.txt", sample_lines(second));
  paths("seq/a.txt\nseq/b.txt\n");
}

void sampler_run::run(const std::string& program, run_options options) {
  options.env.push_back("IIOSIM_TRACE=" + (dir / "trace"));
  // The sanitizer build reports a failed huge allocation instead of
  // returning null unless told otherwise.
  options.env.push_back("ASAN_OPTIONS=allocator_may_return_null=1");
  result = run_program(program_path(program), dir.path, options);
  trace = read_file(dir / "trace");
}

std::vector<std::pair<double, double>> read_pairs(const std::string& path) {
  std::vector<std::pair<double, double>> pairs;
  for (const std::string& line : read_lines(path)) {
    double re = 0, im = 0;
    if (std::sscanf(line.c_str(), "%lf %lf", &re, &im) == 2) pairs.emplace_back(re, im);
  }
  return pairs;
}
