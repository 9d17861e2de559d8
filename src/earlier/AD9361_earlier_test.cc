// SPDX-License-Identifier: GPL-2.0-or-later
// The earlier edition's own behaviour: its symmetric clamp and its bare
// report of a refused attribute write.
#include <gtest/gtest.h>

#include <string>

#include "AD9361_config.h"
#include "AD9361_procedures.h"
#include "common/amplitude_range_cases.h"

namespace {

TEST(AmplitudeRange, ClampsSymmetricallyToPlusMinus2047) {
  // Lists the input values the clamp gets wrong.
  EXPECT_EQ(amplitude_range_mismatches(amplitude_range, &amplitude_range_case::earlier), std::vector<int16_t>{});
}

TEST(ErrchkDeathTest, RefusedWritesShowTheAttributeAndValueBare) {
  details_t number, text, long_text;
  number.ll = -2500000000;
  text.str = "A_BALANCED";
  long_text.str = "TX_MONITOR1_2";
  const struct {
    details_type type;
    details_t details;
    const char* shown;
  } cases[] = {
      {LONGLONG, number, "=-2500000000"},
      {STRING, text, "=A_BALANCED"},
      {STRING, long_text, "=TX_MONITOR"},  // the first ten characters only
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(errchk(-22, "rf_port_select", c.type, c.details), testing::ExitedWithCode(1),
                std::string("^Error -22 writing attribute \"rf_port_select") + c.shown +
                    "\"\nValue may not be supported.\nReason: Invalid argument\n$");
  }
}

TEST(Errchk, PassesResultsFromZeroUp) {
  details_t text;
  text.str = "A";
  errchk(0, "rf_port_select", STRING, text);
  errchk(2, "rf_port_select", STRING, text);
}

}  // namespace
