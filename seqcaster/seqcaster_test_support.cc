// SPDX-License-Identifier: GPL-2.0-or-later
#include "seqcaster_test_support.h"

#include <sstream>

// Prepares and runs one seqcaster process and turns what it leaves into values that tests can
// compare. run_seqcaster writes the input files, points the simulated board at trace and capture
// files in the run's own directory, and reads both back after the process has ended. The other
// functions search the output and trace text, or build expected sample lists and sample file text.
void run_seqcaster(tx_run* run, const std::optional<std::string>& conf, const std::optional<std::string>& seq,
                   ends end, const std::string& faults, run_options options) {
  if (conf) write_file(run->dir / "conf/tx.conf", *conf);
  if (seq) write_file(run->dir / "seq/seq1.txt", *seq);
  options.env.push_back("IIOSIM_TRACE=" + (run->dir / "trace"));
  options.env.push_back("IIOSIM_CAPTURE=" + (run->dir / "capture"));
  if (!faults.empty()) options.env.push_back("IIOSIM_FAULTS=" + faults);
  // The newline in front makes the divider match only at the start of a line. A trigger that the
  // caller has already set is kept.
  if (end == ends::on_sigint && options.interrupt_after.empty()) options.interrupt_after = std::string("\n") + kDivider;
  run->result = run_program(SEQCASTER, run->dir.path, options);
  run->trace = read_file(run->dir / "trace");

  run->capture = read_capture(run->dir / "capture");
}

std::vector<iq_sample> read_capture(const std::string& prefix) {
  const std::string data = read_file(prefix + ".sigmf-data");
  std::vector<iq_sample> samples;
  for (size_t at = 0; at + 4 <= data.size(); at += 4) {
    auto word = [&](size_t k) {
      // Low byte first. Going through uint8_t keeps a char with its top bit set from
      // sign-extending over the other byte: F0 FF gives FFF0, which is -16.
      return static_cast<int16_t>(static_cast<uint8_t>(data[k]) | (static_cast<uint8_t>(data[k + 1]) << 8));
    };
    samples.push_back({word(at), word(at + 2)});
  }
  return samples;
}

std::string line_after(const std::string& out, const std::string& label) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, label.size(), label) == 0) return line.substr(label.size());
  return "<none>";
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes behind the whole match, so overlapping matches are not counted; part must
  // not be empty, or the position would not advance.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<std::string> trace_lines(const std::string& trace, const std::vector<std::string>& prefixes) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    for (const auto& p : prefixes)
      if (line.compare(0, p.size(), p) == 0) {
        lines.push_back(line);
        // A line that matches several prefixes is still listed once.
        break;
      }
  return lines;
}

std::vector<iq_sample> layout(size_t zeros_pre, const std::vector<iq_sample>& sequence, size_t periods,
                              size_t zeros_post) {
  std::vector<iq_sample> samples(zeros_pre, iq_sample{0, 0});
  for (size_t p = 0; p < periods; ++p) samples.insert(samples.end(), sequence.begin(), sequence.end());
  samples.insert(samples.end(), zeros_post, iq_sample{0, 0});
  return samples;
}

std::string sample_file(const std::vector<iq_sample>& values) {
  std::string text;
  for (const auto& v : values) text += std::to_string(v.i) + "\t" + std::to_string(v.q) + "\n";
  return text;
}
