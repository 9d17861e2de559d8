// SPDX-License-Identifier: GPL-2.0-or-later
// Printers, sample cursor and the attribute check of the current edition.
#include "AD9361_procedures.h"
#include "common/amplitude_range_cases.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

void disable_RF_units() {}
void print_config() {}

namespace {

template <typename F>
std::string stdout_of(F&& print) {
  testing::internal::CaptureStdout();
  print();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct printed {
  long long value;
  const char* text;  // '_' stands for one blank
};

std::string blanks(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

TEST(PrintValueThousands, GroupsOfThreeWithTheSignOnTheLeadingGroup) {
  const printed cases[] = {
      {0, "0_"},
      {5, "5_"},
      {-5, "-5_"},
      {999, "999_"},
      {1000, "1_000_"},
      {1005, "1_005_"},
      {-1000, "-1_000_"},
      {1234567, "1_234_567_"},
      {-1234567, "-1_234_567_"},
      {999999999, "999_999_999_"},
      {1000000000, "1_000_000_000_"},
      {2500000000, "2_500_000_000_"},
      {1000000000000, "1000_000_000_000_"},
      {32767999999999, "32767_999_999_999_"},
      // Beyond the range of a 16-bit leading group, down to the extremes.
      {40000000000000, "40000_000_000_000_"},
      {LLONG_MAX, "9223372036_854_775_807_"},
      {LLONG_MIN, "-9223372036_854_775_808_"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stdout_of([&] { print_value_thousands(c.value); }), blanks(c.text)) << c.value;
}

TEST(PrintValuePrefix, ScalesOnlyValuesAboveTheThresholds) {
  const printed cases[] = {
      {0, "_______0.00_"},         {999, "_____999.00_"},   {-7, "______-7.00_"},
      {-1500000, "-1500000.00_"}, {1000, "____1.00_k"},    {999999, "_1000.00_k"},
      {1000000, "____1.00_M"},    {1234567, "____1.23_M"}, {2500000, "____2.50_M"},
      {999999999, "_1000.00_M"},  {2500000000, "____2.50_G"},
      {-2500000000, "-2500000000.00_"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stdout_of([&] { print_value_prefix(c.value); }), blanks(c.text)) << c.value;
}

TEST(PrintValueUnit, WrapsThePrefixFormBetweenNameAndUnit) {
  EXPECT_EQ(stdout_of([] { print_value_unit("Carrier freq. (Fc):\t", 2500000000, "Hz\n"); }),
            "Carrier freq. (Fc):\t    2.50 GHz\n");
  EXPECT_EQ(stdout_of([] { print_value_unit("", 999, ""); }),
            stdout_of([] { print_value_prefix(999); }));
}

// A cursor over plain memory laid out like a two-channel 16-bit buffer.
buffer_t cursor_over(std::vector<int16_t>& words, ptrdiff_t step_bytes) {
  auto* begin = reinterpret_cast<uint8_t*>(words.data());
  return buffer_t{begin, begin + words.size() * sizeof(int16_t), step_bytes};
}

TEST(SampleCursor, WritesExactlyTheSamplesThatFit) {
  std::vector<int16_t> words(2 * 5, 99);
  buffer_t cursor = cursor_over(words, 4);
  int written = 0;
  uint8_t* last = nullptr;
  while (buf_avail(&cursor)) {
    last = cursor.ptr_dat;
    buf_write(&cursor, static_cast<int16_t>(written), static_cast<int16_t>(-written));
    buf_next(&cursor);
    ++written;
  }
  EXPECT_EQ(written, 5);
  EXPECT_EQ(last, reinterpret_cast<uint8_t*>(words.data()) + 16);
  EXPECT_EQ(words, (std::vector<int16_t>{0, 0, 1, -1, 2, -2, 3, -3, 4, -4}));
}

TEST(SampleCursor, WriteWithoutNextOverwritesAndReadGivesItBack) {
  std::vector<int16_t> words(4, 0);
  buffer_t cursor = cursor_over(words, 4);
  buf_write(&cursor, 1, 2);
  buf_write(&cursor, -32768, 32767);
  int16_t i = 0, q = 0;
  buf_read(&cursor, &i, &q);
  EXPECT_EQ(i, -32768);
  EXPECT_EQ(q, 32767);
  EXPECT_EQ(words, (std::vector<int16_t>{-32768, 32767, 0, 0}));
}

TEST(SampleCursor, CopyAdvancesEachCursorByItsOwnStep) {
  std::vector<int16_t> source = {1, 2, 0, 0, 3, 4, 0, 0};  // step 8 bytes
  std::vector<int16_t> dest(4, 0);                       // step 4 bytes
  buffer_t from = cursor_over(source, 8);
  buffer_t to = cursor_over(dest, 4);
  while (buf_avail(&from) && buf_avail(&to)) buf_copy(&to, &from);
  EXPECT_EQ(dest, (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_FALSE(buf_avail(&from));
  EXPECT_FALSE(buf_avail(&to));
}

// A run of copies has buf_copy's effect, one memcpy or not: it stops at
// the limit or where either cursor ends, and leaves the bytes between
// samples of a wider step alone.
TEST(SampleCursor, CopyRunStopsAtTheLimitOrEitherEnd) {
  struct {
    ptrdiff_t src_step, dest_step;
    size_t src_samples, dest_samples, limit, copied;
  } cases[] = {
      {4, 4, 5, 8, 100, 5}, {4, 4, 8, 3, 100, 3}, {4, 4, 8, 8, 2, 2}, {4, 4, 8, 8, 0, 0},
      {8, 4, 5, 8, 100, 5}, {4, 8, 5, 3, 100, 3}, {8, 8, 4, 4, 3, 3},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> source(c.src_step / 2 * c.src_samples), dest(c.dest_step / 2 * c.dest_samples, -1);
    for (size_t w = 0; w < source.size(); ++w) source[w] = static_cast<int16_t>(w + 1);
    std::vector<int16_t> want = dest;
    buffer_t from = cursor_over(source, c.src_step), to = cursor_over(dest, c.dest_step);
    buffer_t want_from = from, want_to = to;
    for (size_t k = 0; k < c.limit && buf_avail(&want_from) && buf_avail(&want_to); ++k) {
      // buf_copy on copies of the cursors, over `want`
      const auto* s = reinterpret_cast<const int16_t*>(want_from.ptr_dat);
      const size_t at = static_cast<size_t>(want_to.ptr_dat - to.ptr_dat) / 2;
      want[at] = s[0];
      want[at + 1] = s[1];
      buf_next(&want_from);
      buf_next(&want_to);
    }
    EXPECT_EQ(buf_copy_run(&to, &from, c.limit), c.copied) << c.src_step << " " << c.dest_step;
    EXPECT_EQ(dest, want) << c.src_step << " " << c.dest_step << " limit " << c.limit;
    EXPECT_EQ(from.ptr_dat, want_from.ptr_dat);
    EXPECT_EQ(to.ptr_dat, want_to.ptr_dat);
  }
}

// Repeating a period inside one buffer, as seqcaster does: the runs lie side
// by side, and an overlapping run still copies sample by sample.
TEST(SampleCursor, CopyRunRepeatsAPeriodInOneBuffer) {
  std::vector<int16_t> words = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0};
  auto* base = reinterpret_cast<uint8_t*>(words.data());
  buffer_t period{base, base + 12, 4};
  buffer_t dest{base + 12, base + 28, 4};
  EXPECT_EQ(buf_copy_run(&dest, &period, 100), 3u);
  period.ptr_dat = base;
  EXPECT_EQ(buf_copy_run(&dest, &period, 100), 1u);
  EXPECT_EQ(words, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2}));
  // Overlapping: each sample is copied after the one before it is written.
  std::vector<int16_t> run = {7, 8, 0, 0, 0, 0, 0, 0};
  auto* r = reinterpret_cast<uint8_t*>(run.data());
  buffer_t from{r, r + 12, 4};
  buffer_t to{r + 4, r + 16, 4};
  EXPECT_EQ(buf_copy_run(&to, &from, 100), 3u);
  EXPECT_EQ(run, (std::vector<int16_t>{7, 8, 7, 8, 7, 8, 7, 8}));
}

TEST(AmplitudeRange, ClampsToTheSigned12BitRange) {
  // Lists the input values the clamp gets wrong.
  EXPECT_EQ(amplitude_range_mismatches(amplitude_range, &amplitude_range_case::current), std::vector<int16_t>{});
}

TEST(Checks, PassOnUsableValues) {
  details_d none{};
  errchk(0, "frequency", details_t{NONE, READING}, none);
  errchk(17, "frequency", details_t{STRING, WRITING}, none);
  int handle = 0;
  ptrchk(&handle, "Context", "local");
  allow_null_ptr(true);
  ptrchk(nullptr, "Context", "local");
  allow_null_ptr(false);
}

struct failed_access {
  details_t type;
  details_d details;
  const char* first_line;
};

TEST(ChecksDeathTest, AttributeFailuresNameTheAttributeAndValue) {
  details_d text, number, long_text;
  text.str = "A_BALANCED";
  long_text.str = "TX_MONITOR1_2";
  number.ll = -2500000000;
  const failed_access cases[] = {
      {{STRING, WRITING}, text, " \\(!\\) Error -22 writing attribute \"rf_port_select=A_BALANCED\"\n"},
      {{STRING, WRITING}, long_text, " \\(!\\) Error -22 writing attribute \"rf_port_select=TX_MONITOR\"\n"},
      {{LONGLONG, WRITING}, number, " \\(!\\) Error -22 writing attribute \"rf_port_select=-2500000000\"\n"},
      {{NONE, READING}, text, " \\(!\\) Error -22 reading attribute \"rf_port_select\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(errchk(-22, "rf_port_select", c.type, c.details), testing::ExitedWithCode(1),
                std::string("^") + c.first_line + " \\(!\\) Value may not be supported.\n"
                            " \\(!\\) Reason: Invalid argument\n$");
  }
  // The reason line names the error of libiio's negated error number.
  const struct {
    int v;
    const char* reason;
  } reasons[] = {
      {-13, "Permission denied"},
      {-95, "Operation not supported"},
      {-1000, "Unknown error 1000"},
      {INT_MIN, "Unknown error -2147483648"},
  };
  for (const auto& r : reasons)
    EXPECT_EXIT(errchk(r.v, "hardwaregain", details_t{NONE, READING}, text), testing::ExitedWithCode(1),
                std::string("supported.\n \\(!\\) Reason: ") + r.reason + "\n$");
  details_t fourth{};
  fourth.format = static_cast<details_format>(3);
  EXPECT_EXIT(errchk(-1, "x", fourth, text), testing::ExitedWithCode(1),
              "^ \\(!\\) Error -1 writing attribute \"x\"\n");
}

TEST(ChecksDeathTest, NullPointerIsFatalWithItsDetails) {
  EXPECT_EXIT(ptrchk(nullptr, "Channel", "altvoltage1/out"), testing::ExitedWithCode(1),
              "^ \\(!\\) Error getting pointer: Channel \\[altvoltage1/out\\]\n$");
}

// The stop notice is written from a signal handler, between a failing call
// and the code that reports its errno: the handler must leave errno alone,
// even when its own write fails.
TEST(StopSignal, NoticeLeavesErrnoAsItWas) {
  const int saved_stdout = dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  close(STDOUT_FILENO);  // the notice's write fails with EBADF
  errno = ENOSPC;
  handle_sig(SIGTERM);
  const int after = errno;
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  EXPECT_EQ(after, ENOSPC);
  EXPECT_TRUE(stop.exchange(false));
}

}  // namespace
