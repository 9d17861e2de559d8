// SPDX-License-Identifier: GPL-2.0-or-later
// What lagmatch and freqmatch do alike, run against both programs: the
// configuration and loading failures, the sample format, the correlation
// they agree on, and a run that a SIGINT does not shorten.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>

#include "sampler_fixture.h"

namespace {

struct sampler {
  const char* program;
  const char* record_type;  // in the allocation error of a sequence record
  const char* corr_error;   // when the correlation's arrays cannot be had
  size_t unallocatable;     // a record length whose byte size fits size_t
                            // but not the heap (beyond the signed range)
};

const sampler kLagmatch = {"lagmatch", "cplxarr_double", " (!) Error allocating cplxarr_double\n",
                           SIZE_MAX / 8};
const sampler kFreqmatch = {"freqmatch", "cplxarr_int16", " (!) Error allocating fftw_complex\n",
                            SIZE_MAX / 4 + 1};

class Samplers : public testing::TestWithParam<sampler> {};

void PrintTo(const sampler& s, std::ostream* os) { *os << s.program; }

// Stderr without the sanitizer build's note on a huge allocation it refused.
std::string without_sanitizer_notes(const std::string& err) {
  std::string kept;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(pos, end - pos);
    if (line.find("AddressSanitizer failed to allocate") == std::string::npos) kept += line;
    pos = end;
  }
  return kept;
}

bool is_lagmatch(const sampler& s) { return std::string(s.program) == kLagmatch.program; }

// The correlation by lag, from lag -(M - 1) up to M - 1, as the program
// wrote it: lagmatch in lag order, freqmatch in bin order and times 2M - 1.
std::vector<std::pair<double, double>> by_lag(const sampler& s, const sampler_run& run, size_t m) {
  const auto pairs = read_pairs(run.dir / "out.txt");
  const size_t n = 2 * m - 1;
  if (pairs.size() != n) return {};
  if (is_lagmatch(s)) return pairs;
  std::vector<std::pair<double, double>> lags(n);
  for (size_t bin = 0; bin < n; ++bin)
    lags[(bin + m - 1) % n] = {pairs[bin].first / n, pairs[bin].second / n};
  return lags;
}

// lagmatch's sums are exact for these inputs; freqmatch's carry the
// transforms' rounding and six decimals.
double tolerance(const sampler& s, double scale) {
  return is_lagmatch(s) ? 0.0 : 1e-9 * scale + 1e-6;
}

TEST_P(Samplers, ConfigurationAndLoadingFailuresEndWithTheirStatus) {
  const std::string huge = std::to_string(SIZE_MAX / 2 + 1);  // byte size overflows
  const std::string heap = std::to_string(GetParam().unallocatable);
  const std::string record_error = std::string(" (!) Error allocating 1. ") + GetParam().record_type + "\n";
  struct {
    const char* what;
    std::string conf;
    int status;
    std::string out_tail;  // stdout ends with this and the shutdown lines
    std::string err;
  } cases[] = {
      {"no len", "Fc\n2.4 GHz\nseqlen\n2\npath\npaths.txt\nBW\n2 MHz\n", 104,
       " (!) Undefined buffer size (len)\n", ""},
      {"len 0", "len\n0\nseqlen\n2\npath\npaths.txt\n", 104, " (!) Undefined buffer size (len)\n", ""},
      {"len that does not scan", "len\nmany\nseqlen\n2\npath\npaths.txt\n", 104,
       " (!) Undefined buffer size (len)\n", ""},
      {"no seqlen, no path", "len\n1024\n", 105, " (!) Undefined sequence size (seqlen)\n", ""},
      {"seqlen 0", "len\n1024\nseqlen\n0\npath\npaths.txt\n", 105,
       " (!) Undefined sequence size (seqlen)\n", ""},
      {"no path", "len\n1024\nseqlen\n2\n", 110, " (!) Undefined path to list of sequences (path)\n", ""},
      {"missing paths file", "len\n1024\nseqlen\n2\npath\nnone.txt\n", 200,
       " (!) Could not open file \"none.txt\"\n", " (!) Reason: No such file or directory\n"},
      // Records are allocated before any sample file is opened; the listed
      // files do not exist.
      {"record byte size beyond size_t", "len\n1024\nseqlen\n" + huge + "\npath\nmissing.txt\n", 111,
       record_error, ""},
      {"record larger than the heap", "len\n1024\nseqlen\n" + heap + "\npath\nmissing.txt\n", 111,
       record_error, ""},
      {"missing sample file", "len\n1024\nseqlen\n2\npath\nmissing.txt\n", 1, "",
       " (!) Error getting pointer: opening data file [seq/none.txt]\n (!) Reason: No such file or directory\n"},
      {"carriage returns in the paths file", "len\n1024\nseqlen\n2\npath\ncrlf.txt\n", 1, "",
       " (!) Error getting pointer: opening data file [seq/a.txt\r]\n"
       " (!) Reason: No such file or directory; the name ends with a carriage return\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sampler_run run;
    run.conf(c.conf);
    run.file("seq/a.txt", "1\t2\n");
    run.file("missing.txt", "seq/none.txt\nseq/a.txt\n");
    run.file("crlf.txt", "seq/a.txt\r\nseq/a.txt\r\n");
    run.paths("seq/a.txt\nseq/a.txt\n");
    run.run(GetParam().program);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_EQ(without_sanitizer_notes(run.result.err), c.err);
    const std::string tail = c.out_tail + kShutdownLines;
    ASSERT_GE(run.result.out.size(), tail.size()) << run.result.out;
    EXPECT_EQ(run.result.out.substr(run.result.out.size() - tail.size()), tail);
    // A failed run shows no report and no timing.
    EXPECT_EQ(run.result.out.find("Carrier freq."), std::string::npos);
    EXPECT_EQ(run.result.out.find("CPU time"), std::string::npos);
    EXPECT_FALSE(file_exists(run.dir / "out.txt"));
  }
}

TEST_P(Samplers, MissingBufferSizeEndsAfterEveryOtherSettingWasWritten) {
  sampler_run run;
  run.conf("Fc\n2.4 GHz\nseqlen\n2\nBW\n2 MHz\nAGC\nmanual\n");
  run.run(GetParam().program);
  EXPECT_EQ(run.result.status, 104);
  EXPECT_EQ(run.trace, std::string(kRxUnitTrace) +
                           "write ad9361-phy altvoltage0 out frequency -> 0 = 2400000000\n"
                           "write ad9361-phy voltage0 in rf_bandwidth -> 0 = 2000000\n"
                           "write ad9361-phy voltage0 in gain_control_mode -> 7 = manual\n"
                           "disable cf-ad9361-lpc voltage0 in\n"
                           "disable cf-ad9361-lpc voltage1 in\n"
                           "destroy-context\n");
}

// Warnings name conf/rx.conf and the line; the run is the one the file
// gives without their cause (the transmit side's test has the full table).
TEST_P(Samplers, ConfigurationWarningsNameTheLineAndChangeNothingOfTheRun) {
  const std::string place = " (!) conf/rx.conf:";
  const struct {
    const char* name;
    std::string conf, same_as, warnings;
  } cases[] = {
      {"unknown unit", "Fc\n2.4 GHz\nBW\n2 Mhz\nlen\n1024\nseqlen\n2\npath\npaths.txt\n",
       "Fc\n2.4 GHz\nBW\n2\nlen\n1024\nseqlen\n2\npath\npaths.txt\n",
       place + "4: warning: \"Mhz\" is not a frequency unit (Hz, kHz, MHz, GHz): the value is taken as 2 Hz\n"},
      // Nothing is configured: no len.
      {"CRLF file", "note\r\nlen\r\n1024\r\nseqlen\r\n2\r\npath\r\npaths.txt\r\n", "",
       place + "1: warning: the line ends with a carriage return (CR LF line ends?): a key on such a line is not "
               "recognised and a value keeps the carriage return; said once per file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sampler_run run, plain;
    for (sampler_run* r : {&run, &plain}) r->sequences({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}});
    run.conf(c.conf);
    plain.conf(c.same_as);
    run.run(GetParam().program);
    plain.run(GetParam().program);
    EXPECT_EQ(without_sanitizer_notes(run.result.err), c.warnings + without_sanitizer_notes(plain.result.err));
    EXPECT_EQ(mask_timing(run.result.out), mask_timing(plain.result.out));
    EXPECT_EQ(run.result.status, plain.result.status);
    EXPECT_EQ(run.trace, plain.trace);
    EXPECT_EQ(run.out_lines(), plain.out_lines());
  }
}

TEST_P(Samplers, SetsUpInFileOrderAndCreatesTheBufferOfTheLaterLen) {
  sampler_run run;
  run.conf("Fsa\n3 MHz\nlen\n64\nFc\n915 MHz\nlen\n4096\nseqlen\n1\npath\npaths.txt\n");
  run.file("seq/a.txt", "1\t1\n");
  run.paths("seq/a.txt\n");
  run.run(GetParam().program);
  EXPECT_EQ(run.result.status, 0);
  const std::string setup = std::string(kRxUnitTrace) +
                            "write ad9361-phy voltage0 in sampling_frequency -> 0 = 3000000\n"
                            "write ad9361-phy altvoltage0 out frequency -> 0 = 915000000\n"
                            "create-buffer cf-ad9361-lpc 4096 noncyclic ok\n"
                            "read ad9361-phy altvoltage0 out frequency -> 0 = 915000000\n";
  EXPECT_EQ(run.trace.substr(0, setup.size()), setup);
  EXPECT_NE(run.result.out.find("Carrier freq. (Fc):\t  915.00 MHz\n"), std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("Buffer size (len):\t4096 (IQ samp.)\n"), std::string::npos);
  EXPECT_NE(run.result.out.find("Seqeuence path (paths):\t\"paths.txt\"\n"), std::string::npos);
}

TEST_P(Samplers, FewerThanTwoSequencesSkipTheCorrelation) {
  const char* listings[] = {"", "\n\n\n", "seq/a.txt\n", "\nseq/a.txt\n\n"};
  for (const char* listing : listings) {
    SCOPED_TRACE(listing);
    sampler_run run;
    run.configure("1");
    run.file("seq/a.txt", "1\t1\n");
    run.paths(listing);
    run.file("out.txt", "kept\n");
    run.run(GetParam().program);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(read_file(run.dir / "out.txt"), "kept\n");
    EXPECT_EQ(run.result.out.find("CPU time"), std::string::npos);
    const std::string report_end = "Sequence size (seqlen):\t1 (IQ samp.)\n";
    EXPECT_NE(run.result.out.find(report_end + kShutdownLines), std::string::npos) << run.result.out;
  }
}

// Correlated with a unit pulse as the second sequence, the non-negative lags
// give back the first sequence as it was loaded.
TEST_P(Samplers, LoadsSamplesAsScannedAndZeroPadsAShortFile) {
  sampler_run run;
  run.configure("8");
  run.file("seq/a.txt",
           "3\t-4\n"
           "7\n"         // one value: imaginary part 0
           "\n"          // blank: a zero sample
           "x\t5\n"      // does not scan: a zero sample
           "1.5\t2\n"    // the fraction ends the scan
           " 5 \t 6\r\n" // blanks and a carriage return around the values
           "70000\t-70000\n"  // the low 16 bits
           "-32768\t32767\n"
           "9\t9\n");    // beyond seqlen: not used
  run.file("seq/pulse.txt", "1\t0\n");  // one line: the rest is zero
  // Empty lines between the paths do not shift the numbering; a third
  // sequence is loaded but not used.
  run.paths("\nseq/a.txt\n\nseq/pulse.txt\nseq/a.txt\n");
  run.run(GetParam().program);
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const auto lags = by_lag(GetParam(), run, 8);
  ASSERT_EQ(lags.size(), 15u);
  const std::pair<double, double> want[8] = {{3, -4}, {7, 0},       {0, 0},     {0, 0},
                                             {1, 0},  {5, 6}, {4464, -4464}, {-32768, 32767}};
  const double tol = tolerance(GetParam(), 15 * 32768.0);
  for (size_t m = 0; m < 7; ++m) {
    EXPECT_NEAR(lags[m].first, 0, tol) << "lag " << m - 7.0;
    EXPECT_NEAR(lags[m].second, 0, tol) << "lag " << m - 7.0;
  }
  for (size_t m = 0; m < 8; ++m) {
    EXPECT_NEAR(lags[7 + m].first, want[m].first, tol) << "lag " << m;
    EXPECT_NEAR(lags[7 + m].second, want[m].second, tol) << "lag " << m;
  }
}

std::vector<std::pair<int, int>> random_samples(size_t n, std::mt19937* gen) {
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<std::pair<int, int>> samples(n);
  for (auto& s : samples) s = {value(*gen), value(*gen)};
  return samples;
}

// The autocorrelation: real energy at lag 0, conjugate pairs around it.
TEST_P(Samplers, AutocorrelationCarriesTheEnergyAtLagZero) {
  std::mt19937 gen(21);
  const size_t m = 50;
  const auto samples = random_samples(m, &gen);
  sampler_run run;
  run.configure(std::to_string(m));
  run.file("seq/a.txt", sample_lines(samples));
  run.paths("seq/a.txt\nseq/a.txt\n");
  run.run(GetParam().program);
  ASSERT_EQ(run.result.status, 0);
  const auto lags = by_lag(GetParam(), run, m);
  ASSERT_EQ(lags.size(), 2 * m - 1);
  double energy = 0;
  for (auto [i, q] : samples) energy += double(i) * i + double(q) * q;
  // lagmatch prints seven significant digits.
  const double tol = 1e-6 * energy;
  EXPECT_NEAR(lags[m - 1].first, energy, tol);
  EXPECT_NEAR(lags[m - 1].second, 0, tol);
  for (size_t k = 1; k < m; ++k) {
    EXPECT_NEAR(lags[m - 1 - k].first, lags[m - 1 + k].first, tol) << k;
    EXPECT_NEAR(lags[m - 1 - k].second, -lags[m - 1 + k].second, tol) << k;
  }
  if (is_lagmatch(GetParam())) {
    EXPECT_EQ(lags[m - 1].second, 0.0);
  }
}

TEST_P(Samplers, ACopyDelayedByDPeaksAtLagPlusD) {
  std::mt19937 gen(4);
  for (size_t d : {1, 6, 29}) {
    SCOPED_TRACE(d);
    const size_t m = 40;
    auto reference = random_samples(m, &gen);
    std::vector<std::pair<int, int>> delayed(m, {0, 0});
    for (size_t k = d; k < m; ++k) delayed[k] = reference[k - d];
    sampler_run run;
    run.correlate(GetParam().program, delayed, reference);
    ASSERT_EQ(run.result.status, 0);
    const auto lags = by_lag(GetParam(), run, m);
    ASSERT_EQ(lags.size(), 2 * m - 1);
    EXPECT_EQ(peak_lag(lags), static_cast<long>(d));
  }
}

TEST_P(Samplers, CorrelationArraysThatCannotBeHadEndWithStatus10) {
#if !SAMPLERS_DIRECT_RUN
  GTEST_SKIP() << "needs an address-space limit, which the emulator and the sanitizers do not take";
#endif
  // 4 Mi elements: the records fit in 224 MiB of address space, the
  // correlation's arrays do not.
  sampler_run run;
  run.configure("4194304");
  run.file("seq/a.txt", "1\t1\n");
  run.paths("seq/a.txt\nseq/a.txt\n");
  run_options options;
  options.args = {"--as=" + std::to_string(224u << 20), "--", program_path(GetParam().program)};
  options.env.push_back("IIOSIM_TRACE=" + (run.dir / "trace"));
  run.result = run_program("/usr/bin/prlimit", run.dir.path, options);
  EXPECT_EQ(run.result.status, 10) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.err, "");
  const std::string tail = std::string(GetParam().corr_error) + kShutdownLines;
  EXPECT_NE(run.result.out.find("Sequence size (seqlen):\t4194304 (IQ samp.)\n" + tail),
            std::string::npos)
      << run.result.out;
  EXPECT_EQ(run.result.out.find("CPU time"), std::string::npos);
  EXPECT_FALSE(file_exists(run.dir / "out.txt"));
}

// A SIGINT while the correlation runs prints the notice; the run goes on to
// its full output and its normal end.
TEST_P(Samplers, SigintDuringTheRunDoesNotShortenIt) {
  // Long enough that the signal arrives well before the end: lagmatch's
  // work grows with the square of the length, freqmatch's barely.
  const size_t m = is_lagmatch(GetParam()) ? 12000 : 200000;
  sampler_run run;
  run.configure(std::to_string(m));
  run.file("seq/a.txt", "3\t-1\n2\t5\n");
  run.paths("seq/a.txt\nseq/a.txt\n");
  run_options options;
  options.interrupt_after = "Sequence size (seqlen):";
  options.timeout_s = 280;
  run.run(GetParam().program, options);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_FALSE(run.result.timed_out);
  EXPECT_NE(run.result.out.find(kNotice),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("Wall time passed: "), std::string::npos);
  EXPECT_EQ(run.result.out.substr(run.result.out.size() - std::string(kShutdownLines).size()),
            kShutdownLines);
  EXPECT_EQ(run.out_lines().size(), 2 * m - 1);
}

// The example working directory: its delayed copy shows as the peak at +23.
TEST_P(Samplers, TheCorrelateExampleShowsItsDelay) {
  sampler_run run;
  std::filesystem::copy(SAMPLERS_EXAMPLE_DIR, run.dir.path, std::filesystem::copy_options::recursive);
  run.run(GetParam().program);
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("Hardware gain (gain):\t"), std::string::npos);
  const size_t m = 139;
  const auto lags = by_lag(GetParam(), run, m);
  ASSERT_EQ(lags.size(), 2 * m - 1);
  EXPECT_EQ(peak_lag(lags), 23);
}

INSTANTIATE_TEST_SUITE_P(Both, Samplers, testing::Values(kLagmatch, kFreqmatch),
                         [](const testing::TestParamInfo<sampler>& info) {
                           return std::string(info.param.program);
                         });

// freqmatch's bin n is N times lagmatch's line (n + M - 1) mod N, for random
// 16-bit sequences of odd and even lengths.
TEST(SamplersAgree, FreqmatchIsLagmatchInBinOrderTimesTheLength) {
  std::mt19937 gen(99);
  for (size_t m : {1, 2, 7, 64, 101}) {
    SCOPED_TRACE(m);
    const auto a = random_samples(m, &gen);
    const auto b = random_samples(m, &gen);
    sampler_run lag, freq;
    lag.correlate("lagmatch", a, b);
    freq.correlate("freqmatch", a, b);
    ASSERT_EQ(lag.result.status, 0);
    ASSERT_EQ(freq.result.status, 0);
    const auto l = read_pairs(lag.dir / "out.txt");
    const auto f = read_pairs(freq.dir / "out.txt");
    const size_t n = 2 * m - 1;
    ASSERT_EQ(l.size(), n);
    ASSERT_EQ(f.size(), n);
    double scale = 0;
    for (auto [re, im] : l) scale = std::max(scale, std::hypot(re, im));
    // lagmatch prints seven significant digits; the transforms add far less.
    const double tol = 1e-6 * n * scale;
    for (size_t bin = 0; bin < n; ++bin) {
      EXPECT_NEAR(f[bin].first, n * l[(bin + m - 1) % n].first, tol) << "bin " << bin;
      EXPECT_NEAR(f[bin].second, n * l[(bin + m - 1) % n].second, tol) << "bin " << bin;
    }
  }
}

}  // namespace
