// SPDX-License-Identifier: GPL-2.0-or-later
// freqmatch as a process: its report and output texts and its gain as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sampler_fixture.h"

namespace {

TEST(Freqmatch, WorkedExamples) {
  struct {
    std::vector<std::pair<int, int>> a, b;
    std::vector<std::vector<std::string>> lines;  // the texts each line may have
  } cases[] = {
      // Lags 0, +1, -1, three times lagmatch's values; an exact zero may
      // come out of the transforms with either sign.
      {{{1, 0}, {2, 1}},
       {{0, 1}, {1, 0}},
       {{"6.000000\t0.000000", "6.000000\t-0.000000"},
        {"3.000000\t-6.000000"},
        {"3.000000\t0.000000", "3.000000\t-0.000000"}}},
      {{{3, -2}}, {{-1, 4}}, {{"-11.000000\t-10.000000"}}},
  };
  for (const auto& c : cases) {
    sampler_run run;
    run.correlate("freqmatch", c.a, c.b);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    const auto lines = run.out_lines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(std::find(c.lines[i].begin(), c.lines[i].end(), lines[i]), c.lines[i].end())
          << "line " << i << ": " << lines[i];
    EXPECT_EQ(mask_timing(run.result.out),
              "Carrier freq. (Fc):\t    2.40 GHz\n"
              "Sampling freq. (Fsa):\t    3.00 MHz\n"
              "RF Bandwidth (BW):\t    2.00 MHz\n"
              "Gain control mode(AGC): slow_attack\n"
              "Hardware gain (gain):\t71.000000 dB\n"
              "Seqeuence path (paths):\t\"paths.txt\"\n"
              "Buffer size (len):\t1024 (IQ samp.)\n"
              "Sequence size (seqlen):\t" +
                  std::to_string(c.a.size()) +
                  " (IQ samp.)\n"
                  "CPU time used (per clock()): # ms\n"
                  "Wall time passed: # ms\n"
                  "\n" +
                  kShutdownLines);
  }
}

TEST(Freqmatch, GainIsHandedToTheDriverAsText) {
  check_gain_cases(
      "freqmatch",
      {
          {"fraction kept in the text", "AGC\nmanual\ngain\n30.5\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n"
           "write ad9361-phy voltage0 in hardwaregain -> 5 = 30.5\n",
           "Hardware gain (gain):\t30.000000 dB\n", ""},
          {"a unit is refused by the driver", "AGC\nmanual\ngain\n-3 dB\n", 1,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n"
           "write ad9361-phy voltage0 in hardwaregain -> -22 = -3 dB\n",
           "", " (!) Error -22 writing attribute \"hardwaregain=-3 dB\"\n (!) Value may not be supported.\n"},
          {"gain before manual mode is refused", "gain\n30.5\nAGC\nmanual\n", 1,
           "write ad9361-phy voltage0 in hardwaregain -> -95 = 30.5\n", "",
           " (!) Error -95 writing attribute \"hardwaregain=30.5\"\n (!) Value may not be supported.\n"},
          {"AGC text as written", "AGC\nhybrid\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = hybrid\n",
           "Gain control mode(AGC): hybrid\n", ""},
      });
}

}  // namespace
