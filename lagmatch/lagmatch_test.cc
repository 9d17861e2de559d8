// SPDX-License-Identifier: GPL-2.0-or-later
// lagmatch as a process: its report and output texts, its gain as a whole
// number, and its correlation against an independent implementation.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "sampler_fixture.h"

namespace {

// The report up to the sequence size, which changes with the case and is appended by the test. The
// frequencies and the buffer size follow from what sampler_run::configure writes, so a change
// there has to be made here too.
const char* const kReport =
    "Carrier freq. (Fc):\t    2.40 GHz\n"
    "Sampling freq. (Fsa):\t    3.00 MHz\n"
    "RF Bandwidth (BW):\t    2.00 MHz\n"
    "Gain control mode (AGC):\t slow_attack\n"
    "Hardware gain (gain):\t 71.000000 dB\n"
    "Seqeuence path (paths):\t\"paths.txt\"\n"
    "Buffer size (len):\t1024 (IQ samp.)\n";

// The form the timing lines have after mask_timing, with # in place of the measured numbers.
const char* const kTiming =
    "CPU time used (per clock()): # ms\n"
    "Wall time passed: # ms\n"
    "\n";

// Text can be compared here because the sums are small whole numbers and therefore exact. The
// lines run from the lowest lag to the highest: in the first case lag -1 gives 1 * 1 = 1, lag 0
// gives 1 * (-j) + (2 + j) * 1 = 2, and lag 1 gives (2 + j) * (-j) = 1 - 2j.
TEST(Lagmatch, WorkedExamplesByteForByte) {
  struct {
    std::vector<std::pair<int, int>> a, b;
    std::string out;
  } cases[] = {
      {{{1, 0}, {2, 1}},
       {{0, 1}, {1, 0}},
       "\t1.000000e+00\t0.000000e+00\n"
       "\t2.000000e+00\t0.000000e+00\n"
       "\t1.000000e+00\t-2.000000e+00\n"},
      // One element each: (3 - 2j)(-1 - 4j)
      {{{3, -2}}, {{-1, 4}}, "\t-1.100000e+01\t-1.000000e+01\n"},
  };
  for (const auto& c : cases) {
    sampler_run run;
    run.correlate("lagmatch", c.a, c.b);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(read_file(run.dir / "out.txt"), c.out);
    // The timing lines stand between the report and the shutdown, once.
    EXPECT_EQ(mask_timing(run.result.out),
              std::string(kReport) + "Sequence size (seqlen):\t" + std::to_string(c.a.size()) +
                  " (IQ samp.)\n" + kTiming + kShutdownLines);
  }
}

// The number scan stops at the first character that cannot belong to an integer, so "30.5" is
// written as 30 and "-3 dB" as -3. Where it finds no integer the gain is left alone and the
// program still exits with 0. An empty report line in a case means the report is not checked.
TEST(Lagmatch, GainIsWrittenAsAWholeNumberAndOnlyInManualMode) {
  check_gain_cases(
      "lagmatch",
      {
          {"fraction dropped", "AGC\nmanual\ngain\n30.5\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n"
           "write ad9361-phy voltage0 in hardwaregain -> 0 = 30\n",
           "Hardware gain (gain):\t 30.000000 dB\n", ""},
          {"unit after the number", "AGC\nmanual\ngain\n-3 dB\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n"
           "write ad9361-phy voltage0 in hardwaregain -> 0 = -3\n",
           "Hardware gain (gain):\t -3.000000 dB\n", ""},
          {"no integer: nothing written", "AGC\nmanual\ngain\nloud\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n",
           "Gain control mode (AGC):\t manual\n", ""},
          {"blank value line: nothing written", "AGC\nmanual\ngain\n\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n", "", ""},
          {"gain before manual mode is refused", "gain\n30\nAGC\nmanual\n", 1,
           "write ad9361-phy voltage0 in hardwaregain -> -95 = 30\n", "",
           " (!) Error -95 writing attribute \"hardwaregain=30\"\n (!) Value may not be supported.\n"
           " (!) Reason: Operation not supported\n"},
          {"AGC text as written", "AGC\nfast_attack\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 12 = fast_attack\n",
           "Gain control mode (AGC):\t fast_attack\n", ""},
          {"AGC keeps its trailing blank", "AGC\nmanual \n", 1,
           "write ad9361-phy voltage0 in gain_control_mode -> -22 = manual \n", "",
           " (!) Error -22 writing attribute \"gain_control_mode=manual \"\n"
           " (!) Value may not be supported.\n (!) Reason: Invalid argument\n"},
      });
}

// The status is 0 only if the interpreter starts and the import succeeds, so a missing python3 and
// a missing numpy both give false. The redirection keeps their messages out of the test's output.
bool numpy_available() {
  return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// numpy.correlate(a, b, 'full')[i] is the sum over n of a[n + k] * conj(b[n])
// with k = i - (M - 1): the same lag, conjugation and order as out.txt.
// Small integers keep both sums exact, so they must agree exactly.
TEST(Lagmatch, MatchesNumpyCorrelateFullExactly) {
  if (!numpy_available()) GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
  // The fixed seed repeats the same samples on every run, so a failure can be reproduced.
  std::mt19937 gen(17);
  // With at most 33 products a part of a sum stays within 33 * 2 * 100 * 100 = 660000. That is
  // exact in a double and also fits the seven significant digits of out.txt; a wider range or
  // longer sequences could lose digits in the file and break the exact comparison.
  std::uniform_int_distribution<int> value(-100, 100);
  // One sample leaves lag 0 alone; the other lengths mix powers of two with odd ones.
  for (size_t m : {1, 2, 5, 16, 33}) {
    SCOPED_TRACE(m);
    std::vector<std::pair<int, int>> a(m), b(m);
    for (auto& s : a) s = {value(gen), value(gen)};
    for (auto& s : b) s = {value(gen), value(gen)};
    sampler_run run;
    run.correlate("lagmatch", a, b);
    ASSERT_EQ(run.result.status, 0);
    // The script reads the same sample files as the program, and repr prints each double so that
    // it reads back unchanged.
    run.file("oracle.py",
             "import sys, numpy\n"
             "def load(p):\n"
             "    v = [l.split() for l in open(p)]\n"
             "    return numpy.array([complex(int(i), int(q)) for i, q in v])\n"
             "c = numpy.correlate(load(sys.argv[1]), load(sys.argv[2]), 'full')\n"
             "for x in c: print(repr(float(x.real)), repr(float(x.imag)))\n");
    // The order of the arguments matters: the second sequence is the conjugated one, and swapping
    // them would reverse and conjugate the result.
    const std::string command = "/usr/bin/python3 " + (run.dir / "oracle.py") + " " +
                                (run.dir / "seq/a.txt") + " " + (run.dir / "seq/b.txt") + " > " +
                                (run.dir / "oracle.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto want = read_pairs(run.dir / "oracle.txt");
    const auto got = read_pairs(run.dir / "out.txt");
    // read_pairs drops lines that do not scan, so these counts catch a missing or malformed line
    // and keep the indexing below in range.
    ASSERT_EQ(want.size(), 2 * m - 1);
    ASSERT_EQ(got.size(), 2 * m - 1);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << "line " << i;
      EXPECT_EQ(got[i].second, want[i].second) << "line " << i;
    }
  }
}

}  // namespace
