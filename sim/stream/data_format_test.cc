// SPDX-License-Identifier: GPL-2.0-or-later
// The scan channels' sample formats: what parses, and what a sample
// becomes on its way in and out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "stream/data_format.h"

namespace iiosim {
namespace {

TEST(DataFormat, TakesOnlyWordsThatFitTheirStorage) {
  const struct {
    const char* text;
    unsigned bits, length, shift, repeat;
  } parsed[] = {
      {"le:S12/16>>0", 12, 16, 0, 1},
      {"be:u12/16>>4", 12, 16, 4, 1},
      {"le:S16/16X2>>0", 16, 16, 0, 2},
      {"le:u64/64>>0", 64, 64, 0, 1},
  };
  for (const auto& c : parsed) {
    iio_data_format format{};
    ASSERT_TRUE(parse_data_format(c.text, format)) << c.text;
    EXPECT_EQ(format.bits, c.bits) << c.text;
    EXPECT_EQ(format.length, c.length) << c.text;
    EXPECT_EQ(format.shift, c.shift) << c.text;
    EXPECT_EQ(format.repeat, c.repeat) << c.text;
  }
  // A shift or a width past the storage word, no bits, no repeat.
  for (const char* text : {"le:u64/64>>64", "le:s12/16>>5", "le:s12/16>>4294967295", "le:s0/16>>0",
                           "le:S12/16X0>>0", "le:S17/16>>0", "le:S12/12>>0", "xe:S12/16>>0"}) {
    iio_data_format format{};
    EXPECT_FALSE(parse_data_format(text, format)) << text;
  }
}

TEST(DataFormat, ConvertsSamplesBothWays) {
  const struct {
    const char* text;
    std::uint64_t word;  // as stored in the buffer, read little-endian
    std::uint64_t host;
  } cases[] = {
      {"le:s12/16>>4", 0xfff0, 0xffff},         // -1, sign-extended
      {"le:s12/16>>4", 0x7ff0, 0x07ff},
      {"le:u12/16>>4", 0xfff5, 0x0fff},         // the low bits dropped
      {"le:S16/16>>0", 0x8000, 0x8000},
      {"be:S16/16>>0", 0x3412, 0x1234},
      {"le:s1/8>>7", 0x80, 0xff},
  };
  for (const auto& c : cases) {
    iio_data_format format{};
    ASSERT_TRUE(parse_data_format(c.text, format)) << c.text;
    const unsigned bytes = format.length / 8;
    unsigned char stored[8] = {}, host[8] = {};
    for (unsigned i = 0; i < bytes; ++i) stored[i] = static_cast<unsigned char>(c.word >> (8 * i));
    convert_in(format, host, stored);
    std::uint64_t value = 0;
    std::memcpy(&value, host, bytes);  // a little-endian host
    EXPECT_EQ(value, c.host) << c.text;
  }
}

}  // namespace
}  // namespace iiosim
