// SPDX-License-Identifier: GPL-2.0-or-later
#include "numeric_procedures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct HzCase {
  const char* line;
  int64_t hz;
};

// get_hz writes its result in every case, so the start value must go.
template <size_t N>
void expect_get_hz(const HzCase (&cases)[N]) {
  for (const HzCase& c : cases) {
    SCOPED_TRACE(c.line);
    int64_t hz = 12345;
    get_hz(c.line, &hz);
    EXPECT_EQ(hz, c.hz);
  }
}

TEST(GetHz, ConvertsNumberAndUnit) {
  const HzCase cases[] = {
      {"2.4 GHz", 2400000000},
      {"2.4GHz", 2400000000},
      {"2.4e9", 2400000000},
      {"  2.4 GHz\n", 2400000000},
      {"2.4 GHz trailing words", 2400000000},
      {"30.72 MHz", 30720000},
      {"100 kHz", 100000},
      {"100 Hz", 100},
      {"1000000", 1000000},
      {"1000000\n", 1000000},
      // The double product lies just below the whole number; truncated.
      {"1.001 GHz", 1000999999},
      {"1.005 kHz", 1004},
      // Units are case-sensitive; an unknown word means hertz.
      {"433 Mhz", 433},
      {"433 MHZ", 433},
      {"433 mhz", 433},
      {"2 kHzx", 2000},  // only three characters of the word are read
      {"2.4 G", 2},
      {"2.4 Gigahertz", 2},
      {"-5 MHz", -5000000},
      {"-2.9", -2},  // toward zero, not down
      {"", 0},
      {"abc", 0},
      {"GHz 2.4", 0},
      {"\n", 0},
  };
  expect_get_hz(cases);
}

TEST(GetHz, OutOfRangeStopsAtBoundsAndNanGivesZero) {
  const HzCase cases[] = {
      {"1e19", kMax},
      {"9.3 GHz", 9300000000},
      {"9.3e9 GHz", kMax},
      {"-1e19", kMin},
      {"-9.3e9 GHz", kMin},
      {"9223372036854775807", kMax},  // rounds to 2^63 as a double
      {"-9223372036854775808", kMin},  // exactly representable
      {"1e308 GHz", kMax},            // product overflows to infinity
      {"inf", kMax},
      {"-infinity MHz", kMin},
      {"nan", 0},
      {"-nan GHz", 0},
  };
  expect_get_hz(cases);
}

TEST(Units, TableIsSortedWithPowerOfThousandCodes) {
  ASSERT_EQ(units.dict, arr_unit);
  ASSERT_EQ(units.size, 4);
  for (int i = 1; i < 4; ++i) EXPECT_LT(std::strcmp(arr_unit[i - 1].word, arr_unit[i].word), 0);
  const struct {
    const char* word;
    uint8_t code;
  } expected[] = {{"GHz", 3}, {"Hz", 0}, {"MHz", 2}, {"kHz", 1}};
  for (const auto& e : expected) {
    uint8_t code = 99;
    get_key(&units, e.word, &code);
    EXPECT_EQ(code, e.code) << e.word;
    EXPECT_NE(found_key, nullptr) << e.word;
  }
}

}  // namespace

namespace {

// The word a configuration warning names: whatever follows the number
// where get_hz takes no unit or a different one than written.
TEST(UnknownHzUnit, NamesTheWordUnlessItIsExactlyAUnit) {
  const struct {
    const char* line;
    const char* word;
  } cases[] = {
      {"2.4 GHz\n", ""},
      {"2.4GHz", ""},
      {"100 kHz\r\n", ""},  // the carriage return is white space
      {"1000000\n", ""},
      {"2.4e9", ""},
      {"1 MHz and a note\n", ""},
      {"abc\n", ""},  // no number: no unit to speak of
      {"\n", ""},
      {"433 Mhz\n", "Mhz"},
      {"2 kHzx\n", "kHzx"},  // get_hz reads kHz
      {"2.4 Gigahertz", "Gigahertz"},
      {"2.4 G\n", "G"},
      {"-5 mhz", "mhz"},
      {"5 M\x1b[2J\n", "M\x1b[2J"},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown_hz_unit(c.line), c.word) << c.line;
}

}  // namespace
