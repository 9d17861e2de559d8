// SPDX-License-Identifier: GPL-2.0-or-later
// freqmatch as a process: its report and output texts and its gain as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "sampler_fixture.h"

namespace {

// Bin k, lag k or k - N, at the scale of N = 2M - 1 bins, in long double.
std::vector<std::complex<long double>> reference_bins(const std::vector<std::pair<int, int>>& a,
                                                      const std::vector<std::pair<int, int>>& b) {
  // Two sequences of M samples overlap at 2M - 1 lags. The lengths are signed because the lags
  // below go negative.
  const long m = static_cast<long>(a.size()), n = 2 * m - 1;
  std::vector<std::complex<long double>> bins(n);
  for (long bin = 0; bin < n; ++bin) {
    // The first M bins are the lags 0 to M - 1 and the rest wrap round to the negative ones: with
    // M = 3 and N = 5, bins 0 to 4 stand for lags 0, 1, 2, -2, -1.
    const long lag = bin < m ? bin : bin - n;
    // Starting at -lag keeps i + lag from going below 0, and the loop ends once either index
    // leaves its sequence. With M = 2 and lag -1 only i = 1 is left, which adds a[0] * conj(b[1]).
    for (long i = std::max(0L, -lag); i < m && i + lag < m; ++i)
      bins[bin] += std::complex<long double>(a[i + lag].first, a[i + lag].second) *
                   std::conj(std::complex<long double>(b[i].first, b[i].second));
    // The expected bins carry the factor N. In the first worked example the products at lag 0 sum
    // to 2, and N = 3 makes that the 6 noted there.
    bins[bin] *= static_cast<long double>(n);
  }
  return bins;
}

// The lines' text is "%f\t%f" of each bin, lag 0 first, the negative lags
// last; the values are the transforms', within 4e-16 of the peak of the
// exact ones (and the six decimals' rounding).
TEST(Freqmatch, WorkedExamples) {
  // The one-sample pair gives a single bin, the smallest case; the last pair reaches both ends of
  // the 16-bit range, where the sums are largest.
  struct {
    std::vector<std::pair<int, int>> a, b;
  } cases[] = {
      {{{1, 0}, {2, 1}}, {{0, 1}, {1, 0}}},  // bins 6, 3 - 6i, 3
      {{{3, -2}}, {{-1, 4}}},                // -11 - 10i
      {{{32767, -32768}, {-32768, 32767}, {12345, -4321}},
       {{-32768, -32768}, {32767, 32767}, {-1, 2}}},
  };
  // The whole line has to match, so an exponent, a missing decimal, an inf or nan, or text after
  // the second number fails even where the value would scan.
  const std::regex line_form("-?[0-9]+\\.[0-9]{6}\t-?[0-9]+\\.[0-9]{6}");
  for (const auto& c : cases) {
    sampler_run run;
    run.correlate("freqmatch", c.a, c.b);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    const auto lines = run.out_lines();
    const auto bins = reference_bins(c.a, c.b);
    // This must stop the test on a mismatch, since the loop below indexes bins by line number.
    ASSERT_EQ(lines.size(), bins.size());
    long double peak = 0;
    for (const auto& bin : bins) peak = std::max(peak, std::abs(bin));
    // The error allowed is tied to the largest bin, not to each bin's own size, as a transform's
    // rounding error spreads over all its outputs. 5e-7 is half a unit of the sixth decimal. For
    // the small examples that part dominates; for the last one the peak is about 2.1e10, so the
    // first part allows about 8.6e-6.
    const long double bound = 4e-16L * peak + 5e-7L;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], line_form)) << "line " << i << ": " << lines[i];
      double re = 0, im = 0;
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf\t%lf", &re, &im), 2) << lines[i];
      EXPECT_LE(std::abs(re - bins[i].real()), bound) << "line " << i << ": " << lines[i];
      EXPECT_LE(std::abs(im - bins[i].imag()), bound) << "line " << i << ": " << lines[i];
    }
    // With the two times masked the rest of the report is compared byte for byte; only the
    // sequence size differs between the cases.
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

// The trace gives the driver's result before the text: 5 for "30.5", a negative error code for a
// refusal. A refusal ends the program with status 1 at that setting, so in the case with the gain
// first the later "manual" never reaches the trace.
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
           "", " (!) Error -22 writing attribute \"hardwaregain=-3 dB\"\n (!) Value may not be supported.\n"
           " (!) Reason: Invalid argument\n"},
          {"gain before manual mode is refused", "gain\n30.5\nAGC\nmanual\n", 1,
           "write ad9361-phy voltage0 in hardwaregain -> -95 = 30.5\n", "",
           " (!) Error -95 writing attribute \"hardwaregain=30.5\"\n (!) Value may not be supported.\n"
           " (!) Reason: Operation not supported\n"},
          {"AGC text as written", "AGC\nhybrid\n", 0,
           "write ad9361-phy voltage0 in gain_control_mode -> 7 = hybrid\n",
           "Gain control mode(AGC): hybrid\n", ""},
      });
}

}  // namespace
