// SPDX-License-Identifier: GPL-2.0-or-later
// IQ sample file forms: what each line becomes in the transmit buffer, and
// how the sequence length follows from the file when "seqlen" is absent.
#include <gtest/gtest.h>

#include "seqcaster_test_support.h"

namespace {

// Runs seqcaster on small sample files and checks what reaches the transmit buffer, or how the run
// fails. Both tests are tables: a case gives the configuration text and the sample file, and a
// loop passes them to run_seqcaster with a new tx_run, so no case sees another's files. The first
// test transmits and compares the captured samples, where a file value of 1 is captured as 16. The
// second expects the run to end by itself and compares status, stderr, shutdown output and trace.
TEST(SampleFile, EachLineFormBecomesOneScaledSample) {
  struct {
    const char* name;
    const char* conf;
    const char* seq;
    std::vector<iq_sample> samples;
  } cases[] = {
      {"more lines than seqlen", "seqlen\n2\n", "1\t2\n3\t4\n5\t6\n", {{16, 32}, {48, 64}}},
      {"blank line", "seqlen\n3\n", "1\t2\n\n3\t4\n", {{16, 32}, {0, 0}, {48, 64}}},
      {"comment line", "seqlen\n2\n", "# note\n3\t4\n", {{0, 0}, {48, 64}}},
      {"one value", "seqlen\n1\n", "100\n", {{1600, 0}}},
      {"fraction ends the line", "seqlen\n2\n", "1.5\t2\n-3\t4.9\n", {{16, 0}, {-48, 64}}},
      {"blanks for the tab", "seqlen\n2\n", "12 34\n  -5   6 trailing words\n", {{192, 544}, {-80, 96}}},
      {"CRLF line ends", "seqlen\n2\n", "1\t2\r\n3\t4\r\n", {{16, 32}, {48, 64}}},
      {"outside 16 bits", "seqlen\n1\n", "65537\t-65537\n", {{16, -16}}},
      // Without seqlen the file's lines give the length: a final newline
      // ends the last line, it does not add an empty one.
      {"no seqlen, final newline", "", "1\t2\n3\t4\n5\t6\n", {{16, 32}, {48, 64}, {80, 96}}},
      {"no seqlen, no final newline", "", "1\t2\n3\t4\n5\t6", {{16, 32}, {48, 64}, {80, 96}}},
      {"seqlen 0 is no seqlen", "seqlen\n0\n", "1\t2\n3\t4\n", {{16, 32}, {48, 64}}},
      {"seqlen that does not scan", "seqlen\nmany\n", "1\t2\n", {{16, 32}}},
      {"seqlen with words behind", "seqlen\n2 samples\n", "1\t2\n3\t4\n5\t6\n", {{16, 32}, {48, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run;
    // An empty conf still writes conf/tx.conf, as an empty file, so those cases test an absent
    // seqlen and not an absent configuration.
    run_seqcaster(&run, c.conf, c.seq);
    EXPECT_EQ(run.result.status, 0);
    // With neither nper nor zeros configured the buffer is one bare period, so the capture must
    // equal the samples with nothing around them.
    EXPECT_EQ(run.capture, c.samples);
    EXPECT_EQ(line_after(run.result.out, "Total sequence length:\t"), std::to_string(c.samples.size()));
  }
}

// Without seqlen, load_config has to count the file's lines, so a missing file ends the run there
// with status 201 and an empty one with 105. With seqlen that count is skipped and the missing
// file is met later, with status 1.
TEST(SampleFile, FilesThatCannotFillTheBufferEndTheRunAfterTheReport) {
  struct {
    const char* name;
    const char* conf;
    // nullopt leaves the file missing, while "" writes an empty one.
    std::optional<std::string> seq;
    const char* out_line;  // on stdout, before the shutdown lines
    const char* err;
    int status;
  } cases[] = {
      {"fewer lines than seqlen", "seqlen\n4\n", "1\t2\n3\t4\n5\t6\n",
       " (!) The file seq/seq1.txt contains less data than expected.\n", "", 106},
      {"fewer lines, several periods", "seqlen\n4\nnper\n3\n", "1\t2\n3\t4\n5\t6\n",
       " (!) The file seq/seq1.txt contains less data than expected.\n", "", 106},
      {"configured path", "path\nseq/other.txt\nseqlen\n2\n", std::nullopt, "",
       " (!) Error getting pointer: opening data file [seq/other.txt]\n (!) Reason: No such file or directory\n", 1},
      {"missing file with seqlen", "seqlen\n2\n", std::nullopt, "",
       " (!) Error getting pointer: opening data file [seq/seq1.txt]\n (!) Reason: No such file or directory\n", 1},
      {"path with a trailing blank", "path\nseq/seq1.txt \nseqlen\n1\n", "1\t2\n", "",
       " (!) Error getting pointer: opening data file [seq/seq1.txt ]\n"
       " (!) Reason: No such file or directory; the name ends with a blank\n",
       1},
      {"empty file without seqlen", "", "", " (!) No data found in \"seq/seq1.txt\".\n", "", 105},
      {"empty configured file", "path\nseq/seq1.txt\n", "", " (!) No data found in \"seq/seq1.txt\".\n", "", 105},
      {"missing file without seqlen", "", std::nullopt, " (!) Could not open file \"seq/seq1.txt\"\n",
       " (!) Reason: No such file or directory\n", 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run;
    run_seqcaster(&run, c.conf, c.seq, ends::by_itself);
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(run.result.err, c.err);
    // The message must stand directly before the shutdown heading; with an empty out_line this
    // only looks for the heading.
    EXPECT_NE(out.find(std::string(c.out_line) + "\n (/) SHUTDOWN\n (*)\t-----"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, kDivider), 1u);
    // The report is printed between the heading and the closing lines, so the tail is compared
    // without the first 15 characters, the length of "\n (/) SHUTDOWN\n".
    EXPECT_TRUE(out.ends_with(std::string(kShutdownLines).substr(15))) << out;
    EXPECT_EQ(count_of(run.trace, "push "), 0u);
  }
}

}  // namespace
