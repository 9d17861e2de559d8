// SPDX-License-Identifier: GPL-2.0-or-later
// The cable option's forms.
#include "host/cable_option.h"

#include <gtest/gtest.h>

namespace iiosim {
namespace {

// Rows that leave out a key, and "off", expect the defaults of 64 samples and 70 dB. The delays
// 4294967296 and 4294967297 are the largest one accepted and the first one refused. Refused rows
// fill the last three columns only as placeholders.
TEST(CableOption, FormsAndErrors) {
  struct Case {
    const char* text;
    bool ok;
    bool connected;
    std::uint64_t delay;
    double loss;
  } cases[] = {
      {"off", true, false, 64, 70},
      {"delay=0,loss=0", true, true, 0, 0},
      {"loss=12.5", true, true, 64, 12.5},
      {"loss=3,delay=4294967296", true, true, 4294967296, 3},
      {"delay=4294967297", false, false, 0, 0},
      {"delay=1e3", false, false, 0, 0},
      {"loss=-1", false, false, 0, 0},
      {"loss=inf", false, false, 0, 0},
      {"delay=5,", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"Off", false, false, 0, 0},
      {"off,delay=3", false, false, 0, 0},
      {"gain=3", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto options = parse_cable(c.text, error);
    // An ASSERT, because the lines below dereference the result; a mismatch ends the whole test
    // and the later rows do not run.
    ASSERT_EQ(options.has_value(), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("IIOSIM_CABLE"), std::string::npos);
      continue;
    }
    EXPECT_EQ(options->connected, c.connected);
    EXPECT_EQ(options->delay_samples, c.delay);
    // Exact comparison works because the losses used here, 12.5 included, have exact binary forms.
    EXPECT_EQ(options->loss_db, c.loss);
  }
}

}  // namespace
}  // namespace iiosim
