// SPDX-License-Identifier: GPL-2.0-or-later
// How the board's texts read as numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "model/value_text.h"

namespace iiosim {
namespace {

// Table-driven checks of the number parsers and the decibel format, each row pairing a text with
// its expected result. The tests are independent, and a failing row prints its text. Here a number
// ends at the first character that does not fit, so "71.000000 dB" reads as 71, while "A_BALANCED"
// gives nothing because hex digits need the 0x prefix.
TEST(ValueText, LonglongReadsLikeStrtollWithBaseZero) {
  const struct {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"71.000000 dB", 71},      {"-0.250000 dB", 0},   {"-10.250000 dB", -10},
      {"2400000000", 2400000000}, {"0x10", 16},          {"010", 8},
      {" 42", 42},                {"slow_attack", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt},        {"A_BALANCED", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_longlong_like_libiio(c.text), c.value) << c.text;
}

TEST(ValueText, KernelUnsignedTakesOnePlusAndSaysErangeOnOverflow) {
  const struct {
    const char* text;
    int result;
    std::uint64_t value;
  } cases[] = {
      {"0", 0, 0},
      {"+7", 0, 7},
      {"18446744073709551615", 0, UINT64_MAX},
      {"18446744073709551616", -ERANGE, 0},
      {"99999999999999999999999 MHz", -ERANGE, 0},
      {"", -EINVAL, 0},
      {"+", -EINVAL, 0},
      {"++7", -EINVAL, 0},
      {"-7", -EINVAL, 0},
      {" 7", -EINVAL, 0},
      {"7 ", -EINVAL, 0},
      {"0x10", -EINVAL, 0},
      {"7\n", -EINVAL, 0},  // the caller strips the one newline
  };
  for (const auto& c : cases) {
    // Starts at 0, the value listed for refused texts, so those rows also show that a failed parse
    // leaves the caller's variable alone.
    std::uint64_t value = 0;
    EXPECT_EQ(parse_kernel_ull(c.text, value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// "-0.000001" checks that the sign survives a whole part of zero, and "99999999999999" goes past
// the bound on the whole part.
TEST(ValueText, FixpointKeepsSixDecimals) {
  const struct {
    const char* text;
    std::optional<std::int64_t> micro;
  } cases[] = {
      {"-10.25", -10'250'000}, {"3", 3'000'000}, {"+1.5", 1'500'000}, {".5", 500'000},
      {"1.", 1'000'000}, {"0.1234567", 123'456}, {"-0.000001", -1},
      {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1e3", std::nullopt},
      {"1 ", std::nullopt}, {"99999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_fixpoint_micro(c.text), c.micro) << c.text;
}

TEST(ValueText, DecibelTextsShowSixDecimalsAndTheSign) {
  EXPECT_EQ(format_millidecibels(-10'250), "-10.250000 dB");
  // The whole part is 0 here, so the minus cannot come from it.
  EXPECT_EQ(format_millidecibels(-250), "-0.250000 dB");
  EXPECT_EQ(format_millidecibels(0), "0.000000 dB");
  EXPECT_EQ(format_millidecibels(71'000), "71.000000 dB");
}

}  // namespace
}  // namespace iiosim
