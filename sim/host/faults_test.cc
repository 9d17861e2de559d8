// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the fault list.
#include <gtest/gtest.h>

#include "host/faults.h"

namespace iiosim {
namespace {

// Feeds fault lists to parse_faults and compares the resulting fault_set, or the exact error text,
// with what is expected. The first test sets every field of fault_set from one list, which also
// covers the splitting at commas. The second runs a table of bad lists, each with one flaw. No
// board is passed, so names are checked against the default board.
TEST(Faults, EveryFaultIsUnderstood) {
  const fault_parse parsed = parse_faults(
      "no-context,no-device=cf-ad9361-lpc,no-channel=ad9361-phy/altvoltage1/out,"
      "refuse=ad9361-phy/voltage0/in/rf_port_select,refuse=ad9361-phy/altvoltage0/out/frequency:5,"
      "read-fail=ad9361-phy/voltage0/out/hardwaregain:95,no-buffer,push-fail=3,sample-size-fail");
  ASSERT_EQ(parsed.error, "");
  const fault_set& f = parsed.faults;
  EXPECT_TRUE(f.no_context && f.no_buffer && f.sample_size_fail);
  EXPECT_EQ(f.missing_devices, std::set<std::string>{"cf-ad9361-lpc"});
  EXPECT_EQ(f.missing_channels, std::set<std::string>{"ad9361-phy/altvoltage1/out"});
  // The first refuse item names no errno and gets the default 22; the second ends in ":5", which
  // is cut off the key and becomes the value.
  EXPECT_EQ(f.refused_writes, (std::map<std::string, int>{{"ad9361-phy/voltage0/in/rf_port_select", 22},
                                                          {"ad9361-phy/altvoltage0/out/frequency", 5}}));
  EXPECT_EQ(f.failed_reads, (std::map<std::string, int>{{"ad9361-phy/voltage0/out/hardwaregain", 95}}));
  EXPECT_EQ(f.pushes_before_fail, 3u);
  // A bare push-fail means K = 0, which differs from unset: an empty optional would not compare
  // equal to 0u.
  EXPECT_EQ(parse_faults("push-fail").faults.pushes_before_fail, 0u);
  // An empty list is good and holds no faults, whereas an empty item after a comma is refused, as
  // the next test shows.
  EXPECT_EQ(parse_faults("").error, "");
}

TEST(Faults, BadListsAreRefusedWithTheReason) {
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {"no-contxt", "IIOSIM_FAULTS: unknown fault in \"no-contxt\""},
      {"no-buffer,", "IIOSIM_FAULTS: unknown fault in \"\""},
      {"no-context=1", "IIOSIM_FAULTS: unknown fault in \"no-context=1\""},
      {"no-device=ad9363-phy", "IIOSIM_FAULTS: no device \"ad9363-phy\" in \"no-device=ad9363-phy\""},
      {"no-channel=ad9361-phy/voltage9/in", "IIOSIM_FAULTS: no channel \"voltage9/in\" on ad9361-phy in "
                                            "\"no-channel=ad9361-phy/voltage9/in\""},
      {"no-channel=ad9361-phy/voltage0/up", "IIOSIM_FAULTS: direction \"up\" is not in or out in "
                                            "\"no-channel=ad9361-phy/voltage0/up\""},
      {"no-channel=ad9361-phy/voltage0", "IIOSIM_FAULTS: expected DEVICE/CHANNEL/in|out in "
                                         "\"no-channel=ad9361-phy/voltage0\""},
      {"refuse=ad9361-phy/voltage0/out/gain_control_mode",
       "IIOSIM_FAULTS: no attribute \"gain_control_mode\" on ad9361-phy/voltage0/out in "
       "\"refuse=ad9361-phy/voltage0/out/gain_control_mode\""},
      {"read-fail=ad9361-phy/voltage0/in/hardwaregain:x",
       "IIOSIM_FAULTS: errno \"x\" is not a number from 1 to 4095 in "
       "\"read-fail=ad9361-phy/voltage0/in/hardwaregain:x\""},
      {"refuse=ad9361-phy/voltage0/in/hardwaregain:0",
       "IIOSIM_FAULTS: errno \"0\" is not a number from 1 to 4095 in "
       "\"refuse=ad9361-phy/voltage0/in/hardwaregain:0\""},
      {"push-fail=-1", "IIOSIM_FAULTS: push count \"-1\" is not a number in \"push-fail=-1\""},
  };
  for (const auto& c : cases) {
    const fault_parse parsed = parse_faults(c.list);
    EXPECT_EQ(parsed.error, c.error) << c.list;
    // The case "no-buffer," puts this to the test: its first item is good, but the empty one after
    // the comma must void it.
    EXPECT_FALSE(parsed.faults.no_buffer) << c.list;  // nothing half-applied
  }
}

}  // namespace
}  // namespace iiosim
