// SPDX-License-Identifier: GPL-2.0-or-later
// The transceiver's attribute rules, one table per rule.
#include <gtest/gtest.h>

#include <cerrno>

#include "model/attributes.h"

namespace iiosim {
namespace {

// Table-driven checks of the attribute rules: text goes in through write_attribute, and both the
// returned code and the text that read_attribute gives afterwards are compared. Single-write rules
// are lists of write_case run by expect_writes, which gives each case a fresh copy of the starting
// board_values, so the cases neither build on each other nor depend on their order. Rules that
// span several writes, such as a core factor outliving a rate change or the AGC handing over to
// manual gain, use one board_values and a fixed sequence. The last test closes the loop by
// replaying writable_form into a second board.
struct write_case {
  attr_id id;
  const char* text;
  int result;
  // Compared only when result is 0. A refused case leaves it empty, because the expected text is
  // then whatever the attribute read before the write.
  const char* read_back;  // after the write, from power-on values
};

// A filter configuration of `taps` coefficients with one factor both ways.
std::string filter_config(int factor, int taps) {
  // Both directions get the same factor, so the decimation and the interpolation agree. Each
  // following line holds one coefficient pair, the tap number and its negative: 0,0 then 1,-1 and
  // so on up to taps - 1.
  std::string text = "RX 3 GAIN -6 DEC " + std::to_string(factor) + "\nTX 3 GAIN 0 INT " + std::to_string(factor) + "\n";
  for (int tap = 0; tap < taps; ++tap) text += std::to_string(tap) + "," + std::to_string(-tap) + "\n";
  return text;
}

// Without a start argument the cases run from the power-on values. Pass a prepared board when a
// rule depends on something a single write cannot set up, such as the LO band, the 8-fold stage or
// a loaded filter.
void expect_writes(const std::vector<write_case>& cases, const board_values& start = {}) {
  for (const auto& c : cases) {
    board_values values = start;
    // Read before the write, so that a refusal can be shown to leave the attribute as it was, and
    // not merely to return an error.
    const std::string before = read_attribute(values, c.id);
    EXPECT_EQ(write_attribute(values, c.id, c.text), c.result) << attribute_path(place_of(c.id)) << "=" << c.text;
    EXPECT_EQ(read_attribute(values, c.id), c.result == 0 ? std::string(c.read_back) : before)
        << attribute_path(place_of(c.id)) << "=" << c.text;
  }
}

TEST(Attributes, PowerOnValues) {
  const board_values values;
  // The RX gain reads 71 dB although nobody set it: the power-on mode is slow_attack, where the
  // read shows the maximum of the band that the 2.4 GHz LO falls in.
  const std::pair<attr_id, const char*> expected[] = {
      {attr_id::rx_lo_frequency, "2400000000"},  {attr_id::tx_lo_frequency, "2450000000"},
      {attr_id::rx_sampling_frequency, "30720000"}, {attr_id::tx_sampling_frequency, "30720000"},
      {attr_id::rx_rf_bandwidth, "18000000"},    {attr_id::tx_rf_bandwidth, "18000000"},
      {attr_id::tx_hardwaregain, "-10.000000 dB"}, {attr_id::rx_hardwaregain, "71.000000 dB"},
      {attr_id::rx_gain_control_mode, "slow_attack"}, {attr_id::rx_rf_port_select, "A_BALANCED"},
      {attr_id::tx_rf_port_select, "A"},
  };
  for (const auto& [id, text] : expected) EXPECT_EQ(read_attribute(values, id), text) << attribute_path(place_of(id));
}

// The limits apply to the frequency asked for, not to the one read back. 46875001 is accepted and
// reads 46875000, yet writing 46875000 is refused, so a read text is not always a valid write at
// the edge of the band.
TEST(Attributes, LoFrequencyTakesDecimalIntegersInItsRange) {
  expect_writes({
      {attr_id::rx_lo_frequency, "70000000", 0, "70000000"},
      {attr_id::rx_lo_frequency, "6000000000", 0, "6000000000"},
      {attr_id::rx_lo_frequency, "915000000\n", 0, "915000000"},
      {attr_id::rx_lo_frequency, "69999999", -EINVAL, ""},
      {attr_id::rx_lo_frequency, "6000000001", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "46875001", 0, "46875000"},  // odd Hz are lost
      // The synthesiser's steps: what its dividers make of the frequency.
      {attr_id::rx_lo_frequency, "2437000000", 0, "2436999998"},
      {attr_id::rx_lo_frequency, "98500000", 0, "98499998"},
      {attr_id::tx_lo_frequency, "2450000000", 0, "2450000000"},
      {attr_id::tx_lo_frequency, "46875000", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "6000000001", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "-2400000000", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "+2400000000", 0, "2400000000"},  // as kstrtoull
      {attr_id::tx_lo_frequency, "2.4e9", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "2400000000.0", -EINVAL, ""},
      {attr_id::tx_lo_frequency, " 2400000000", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "2400 MHz", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "++2400000000", -EINVAL, ""},
      // Past 64 bits the kernel says -ERANGE, junk after the digits or not.
      {attr_id::tx_lo_frequency, "99999999999999999999999", -ERANGE, ""},
      {attr_id::tx_lo_frequency, "18446744073709551616x", -ERANGE, ""},
      {attr_id::tx_lo_frequency, "18446744073709551615", -EINVAL, ""},  // fits, out of band
  });
}

// The AD9363's narrower band, read back as its synthesiser makes it.
TEST(Attributes, Ad9363LoBandAndItsReadBack) {
  board_values ad9363;
  // The band is part of board_values rather than an attribute, so it has to be set on the starting
  // board that every case below copies.
  use_ad9363_band(ad9363);
  expect_writes({
      {attr_id::rx_lo_frequency, "325000000", 0, "325000000"},
      {attr_id::tx_lo_frequency, "3800000000", 0, "3800000000"},
      {attr_id::tx_lo_frequency, "868000001", 0, "867999998"},
      {attr_id::rx_lo_frequency, "324999999", -EINVAL, ""},
      {attr_id::tx_lo_frequency, "3800000001", -EINVAL, ""},
  }, ad9363);
}

// As with the LO, the range check sees the requested rate: 2083334 is accepted and reads back as
// 2083333, which is itself refused when written.
TEST(Attributes, SamplingFrequencyIsOneClockForBothDirections) {
  expect_writes({
      {attr_id::tx_sampling_frequency, "2083334", 0, "2083333"},  // the dividers' integer arithmetic
      {attr_id::rx_sampling_frequency, "2400000", 0, "2399999"},
      {attr_id::rx_sampling_frequency, "61440000", 0, "61440000"},
      {attr_id::tx_sampling_frequency, "2083333", -EINVAL, ""},
      {attr_id::rx_sampling_frequency, "61440001", -EINVAL, ""},
      {attr_id::rx_sampling_frequency, "2.5e6", -EINVAL, ""},
  });
  // Writing through either name must change both reads, since the two attributes share one stored
  // rate.
  for (attr_id written : {attr_id::rx_sampling_frequency, attr_id::tx_sampling_frequency}) {
    board_values values;
    ASSERT_EQ(write_attribute(values, written, "2500000"), 0);
    EXPECT_EQ(read_attribute(values, attr_id::rx_sampling_frequency), "2500000");
    EXPECT_EQ(read_attribute(values, attr_id::tx_sampling_frequency), "2500000");
  }
}

// The streaming cores take the transceiver's rate, or an eighth of it
// where they have the 8-fold stage (a ratio that rounds to 8 will do);
// without the stage only the transceiver's rate.
TEST(Attributes, StreamingCoresTakeTheirRateOrAnEighthWhereTheyHaveTheStage) {
  board_values x8;
  // The stage is a property of the board and no attribute sets it, so the flags are switched on
  // directly.
  x8.rx_core_has_x8 = x8.tx_core_has_x8 = true;
  // These results do not depend on the stage. From 30720000, a request for 15360000 is a ratio of
  // 2 and 7680000 a ratio of 4, and neither is a factor the cores have.
  const std::vector<write_case> both = {
      {attr_id::rx_core_sampling_frequency, "30720000", 0, "30720000"},
      {attr_id::rx_core_sampling_frequency, "30720000.000000\n", 0, "30720000"},
      {attr_id::rx_core_sampling_frequency, "15360000", -EINVAL, ""},
      {attr_id::rx_core_sampling_frequency, "0", -EINVAL, ""},
      {attr_id::rx_core_sampling_frequency, "-3840000", -EINVAL, ""},
      {attr_id::tx_core_sampling_frequency, "7680000", -EINVAL, ""},
      {attr_id::tx_core_sampling_frequency, "fast", -EINVAL, ""},
  };
  // The same table runs with and without the stage, which shows that having it adds the eighth and
  // nothing in between.
  expect_writes(both, x8);
  expect_writes(both);
  // With the stage the ratio is rounded first: 30720000 / 29000000 is about 1.06 and gives factor
  // 1, while 30720000 / 3400000 is about 9.04, rounds to 9 and is refused. The core then reads its
  // exact rate, not the requested one.
  expect_writes({
      {attr_id::rx_core_sampling_frequency, "3840000", 0, "3840000"},
      {attr_id::tx_core_sampling_frequency, "3840000", 0, "3840000"},
      {attr_id::rx_core_sampling_frequency, "3700000", 0, "3840000"},  // 8.3 rounds to 8
      {attr_id::rx_core_sampling_frequency, "29000000", 0, "30720000"},
      {attr_id::rx_core_sampling_frequency, "3400000", -EINVAL, ""},  // 9.04
  }, x8);
  // Without the stage there is no rounding to the nearest factor: even 30719999, one hertz off, is
  // refused.
  expect_writes({
      {attr_id::rx_core_sampling_frequency, "3840000", -EINVAL, ""},
      {attr_id::tx_core_sampling_frequency, "3840000", -EINVAL, ""},
      {attr_id::rx_core_sampling_frequency, "30719999", -EINVAL, ""},
  });
  // The factor stays when the transceiver's rate changes; each side its own.
  board_values values = x8;
  ASSERT_EQ(write_attribute(values, attr_id::rx_core_sampling_frequency, "3840000"), 0);
  // The transceiver settles on 2399999 for this request. The receive core keeps its factor of 8
  // and reads 2399999 / 8 = 299999 with the fraction dropped; the transmit core still has factor
  // 1.
  ASSERT_EQ(write_attribute(values, attr_id::rx_sampling_frequency, "2400000"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::rx_core_sampling_frequency), "299999");
  EXPECT_EQ(read_attribute(values, attr_id::tx_core_sampling_frequency), "2399999");
  // The list ends with a space after the last rate, and the comparison includes it.
  EXPECT_EQ(core_rates_available(values.chain.rx_rate), "2399999 299999 ");
  // Swapping the two factors shows that each side is stored separately. The truncated 299999 still
  // selects the eighth, because 2399999 / 299999 rounds to 8.
  ASSERT_EQ(write_attribute(values, attr_id::tx_core_sampling_frequency, "299999"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_core_sampling_frequency, "2399999"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::rx_core_sampling_frequency), "2399999");
  EXPECT_EQ(read_attribute(values, attr_id::tx_core_sampling_frequency), "299999");
}

// The filter switch reads as the kernel's strtobool: the first character,
// or two after an 'o', and nothing after them.
TEST(Attributes, FilterSwitchReadsLikeKernelStrtobool) {
  board_values with_filter;
  // A filter is loaded before the switch is tried, so the cases that turn it on have a factor for
  // the clock chain to run with.
  ASSERT_EQ(write_attribute(with_filter, attr_id::fir_config, filter_config(2, 64)), 0);
  expect_writes({
      {attr_id::rx_filter_fir_en, "1", 0, "1"},     {attr_id::rx_filter_fir_en, "yes", 0, "1"},
      {attr_id::rx_filter_fir_en, "Y", 0, "1"},     {attr_id::rx_filter_fir_en, "10", 0, "1"},
      {attr_id::rx_filter_fir_en, "ON", 0, "1"},    {attr_id::rx_filter_fir_en, "oN\n", 0, "1"},
      {attr_id::tx_filter_fir_en, "0", 0, "0"},     {attr_id::tx_filter_fir_en, "no", 0, "0"},
      {attr_id::tx_filter_fir_en, "Off", 0, "0"},   {attr_id::tx_filter_fir_en, "of", 0, "0"},
      {attr_id::tx_filter_fir_en, "", -EINVAL, ""}, {attr_id::tx_filter_fir_en, "o", -EINVAL, ""},
      {attr_id::tx_filter_fir_en, "ox", -EINVAL, ""}, {attr_id::tx_filter_fir_en, "true", -EINVAL, ""},
      {attr_id::tx_filter_fir_en, " 1", -EINVAL, ""}, {attr_id::tx_filter_fir_en, "2", -EINVAL, ""},
  }, with_filter);
}

// Only numbers that parse are clamped, to 200000 at the bottom and 56000000 at the top. A negative
// number is refused instead of being raised to the minimum, and one past 64 bits gives -ERANGE
// instead of the maximum.
TEST(Attributes, BandwidthIsClampedNotRefused) {
  expect_writes({
      {attr_id::tx_rf_bandwidth, "1500000", 0, "1500000"},
      {attr_id::tx_rf_bandwidth, "199999", 0, "200000"},
      {attr_id::rx_rf_bandwidth, "0", 0, "200000"},
      {attr_id::rx_rf_bandwidth, "56000001", 0, "56000000"},
      {attr_id::rx_rf_bandwidth, "99999999999", 0, "56000000"},
      {attr_id::rx_rf_bandwidth, "wide", -EINVAL, ""},
      {attr_id::rx_rf_bandwidth, "-5", -EINVAL, ""},
      {attr_id::rx_rf_bandwidth, "+2400000\n", 0, "2400000"},
      {attr_id::tx_rf_bandwidth, "+", -EINVAL, ""},
      {attr_id::tx_rf_bandwidth, "18446744073709551616", -ERANGE, ""},
  });
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::rx_rf_bandwidth, "5000000"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::tx_rf_bandwidth), "18000000");  // each side its own
}

// The range is checked before rounding: -89.76 would round toward zero to the valid -89.75, but it
// is refused. The unit that a read appends is not accepted in a write, so read text cannot be
// written back as it stands.
TEST(Attributes, TxGainGoesInQuarterDecibelStepsTowardZero) {
  expect_writes({
      {attr_id::tx_hardwaregain, "-10", 0, "-10.000000 dB"},
      {attr_id::tx_hardwaregain, "-10.25", 0, "-10.250000 dB"},
      {attr_id::tx_hardwaregain, "-10.3", 0, "-10.250000 dB"},
      {attr_id::tx_hardwaregain, "-10.49", 0, "-10.250000 dB"},
      {attr_id::tx_hardwaregain, "-0.2", 0, "0.000000 dB"},
      {attr_id::tx_hardwaregain, "-0.25", 0, "-0.250000 dB"},
      {attr_id::tx_hardwaregain, "0", 0, "0.000000 dB"},
      {attr_id::tx_hardwaregain, "-0", 0, "0.000000 dB"},
      {attr_id::tx_hardwaregain, "-89.75", 0, "-89.750000 dB"},
      {attr_id::tx_hardwaregain, "-89.75\n", 0, "-89.750000 dB"},
      {attr_id::tx_hardwaregain, "-89.76", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "-90", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "0.25", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "5", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "-10 dB", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "-10dB", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "-", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "", -EINVAL, ""},
      {attr_id::tx_hardwaregain, "-1e1", -EINVAL, ""},
  });
}

// RX gain cases start in manual mode at the given LO.
struct rx_gain_case {
  const char* lo;
  const char* gain;
  int result;
  const char* read_back;
};

// The two ends of a band behave differently: a gain above the maximum is refused, while one below
// the minimum is raised to it. Band edges count to the hertz, so 1300000000 still allows 73 dB and
// 1300000001 stops at 71. Fractions are dropped toward zero, so 30.9 becomes 30 and -2.5 becomes
// -2.
TEST(Attributes, RxGainFollowsTheLoBandInManualMode) {
  const rx_gain_case cases[] = {
      {"1300000000", "73", 0, "73.000000 dB"},  {"1300000000", "74", -EINVAL, ""},
      {"1300000000", "-1", 0, "-1.000000 dB"},  {"1300000000", "-5", 0, "-1.000000 dB"},
      {"1300000001", "71", 0, "71.000000 dB"},  {"1300000001", "72", -EINVAL, ""},
      {"4000000000", "-3", 0, "-3.000000 dB"},  {"4000000000", "-4", 0, "-3.000000 dB"},
      {"4000000001", "62", 0, "62.000000 dB"},  {"4000000001", "63", -EINVAL, ""},
      {"6000000000", "-10", 0, "-10.000000 dB"}, {"6000000000", "-99", 0, "-10.000000 dB"},
      {"2400000000", "30.9", 0, "30.000000 dB"}, {"2400000000", "-2.5", 0, "-2.000000 dB"},
      {"2400000000", "30 dB", -EINVAL, ""},     {"2400000000", "high", -EINVAL, ""},
  };
  for (const auto& c : cases) {
    board_values values;
    ASSERT_EQ(write_attribute(values, attr_id::rx_lo_frequency, c.lo), 0);
    // Needed before the gain write, which the automatic modes refuse with -EOPNOTSUPP.
    ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
    // Taken after the LO and mode writes, because both can change the gain that is read.
    const std::string before = read_attribute(values, attr_id::rx_hardwaregain);
    EXPECT_EQ(write_attribute(values, attr_id::rx_hardwaregain, c.gain), c.result) << c.lo << " " << c.gain;
    EXPECT_EQ(read_attribute(values, attr_id::rx_hardwaregain), c.result == 0 ? c.read_back : before)
        << c.lo << " " << c.gain;
  }
}

TEST(Attributes, RxGainNeedsManualModeAndAutomaticModesShowTheBandMaximum) {
  for (const char* mode : {"fast_attack", "slow_attack", "hybrid"}) {
    board_values values;
    ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, mode), 0);
    EXPECT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "30"), -EOPNOTSUPP) << mode;
    // Malformed text gives -EINVAL even in an automatic mode, so the text is judged before the
    // mode.
    EXPECT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "30 dB"), -EINVAL) << mode;
    // The gain shown moves with the LO: at 1 GHz the band maximum is 73 dB, up from 71 at the
    // power-on frequency.
    ASSERT_EQ(write_attribute(values, attr_id::rx_lo_frequency, "1000000000"), 0);
    EXPECT_EQ(read_attribute(values, attr_id::rx_hardwaregain), "73.000000 dB") << mode;
  }
  // Manual mode starts from the gain the AGC was using, and keeps a set
  // gain when the mode is written again.
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::rx_hardwaregain), "71.000000 dB");
  ASSERT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "20"), 0);
  ASSERT_EQ(write_attribute(values, attr_id::rx_gain_control_mode, "manual"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::rx_hardwaregain), "20.000000 dB");
  // A band change keeps a manual gain inside the new band.
  ASSERT_EQ(write_attribute(values, attr_id::rx_hardwaregain, "71"), 0);
  // No gain is written after this. The 71 dB set at 2.4 GHz lies above the 62 dB maximum beyond 4
  // GHz, so the LO change alone brings it down to 62.
  ASSERT_EQ(write_attribute(values, attr_id::rx_lo_frequency, "5000000000"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::rx_hardwaregain), "62.000000 dB");
}

// Names must match exactly, including case, apart from a trailing newline. The receive and
// transmit ports have separate lists: A is valid only for transmit and A_BALANCED only for
// receive.
TEST(Attributes, GainModesAndPortsAreFixedLists) {
  expect_writes({
      {attr_id::rx_gain_control_mode, "manual", 0, "manual"},
      {attr_id::rx_gain_control_mode, "fast_attack", 0, "fast_attack"},
      {attr_id::rx_gain_control_mode, "slow_attack", 0, "slow_attack"},
      {attr_id::rx_gain_control_mode, "hybrid\n", 0, "hybrid"},
      {attr_id::rx_gain_control_mode, "Manual", -EINVAL, ""},
      {attr_id::rx_gain_control_mode, "agc", -EINVAL, ""},
      {attr_id::rx_rf_port_select, "B_BALANCED", 0, "B_BALANCED"},
      {attr_id::rx_rf_port_select, "C_P", 0, "C_P"},
      {attr_id::rx_rf_port_select, "TX_MONITOR1_2", 0, "TX_MONITOR1_2"},
      {attr_id::rx_rf_port_select, "A", -EINVAL, ""},
      {attr_id::rx_rf_port_select, "a_balanced", -EINVAL, ""},
      {attr_id::tx_rf_port_select, "B", 0, "B"},
      {attr_id::tx_rf_port_select, "A_BALANCED", -EINVAL, ""},
      {attr_id::tx_rf_port_select, "C", -EINVAL, ""},
  });
}

// The refusals each spoil part of a place: gain_control_mode exists on voltage0 only as an input,
// the LO's frequency only as an output, and a misspelt name or another device finds nothing.
TEST(Attributes, LookupNeedsDeviceChannelDirectionAndName) {
  EXPECT_EQ(find_attribute("ad9361-phy", "altvoltage1", true, "frequency"), attr_id::tx_lo_frequency);
  EXPECT_EQ(find_attribute("ad9361-phy", "voltage0", false, "gain_control_mode"), attr_id::rx_gain_control_mode);
  EXPECT_FALSE(find_attribute("ad9361-phy", "voltage0", true, "gain_control_mode"));
  EXPECT_FALSE(find_attribute("ad9361-phy", "altvoltage1", false, "frequency"));
  EXPECT_FALSE(find_attribute("ad9361-phy", "voltage0", true, "hardware_gain"));
  EXPECT_FALSE(find_attribute("cf-ad9361-dds-core-lpc", "altvoltage0", true, "frequency"));
}

TEST(Attributes, WritableFormRestoresEveryValue) {
  board_values values;
  // The order matters here too: manual mode has to come before the receive gain, which would
  // otherwise be refused.
  for (const auto& [id, text] : std::vector<std::pair<attr_id, const char*>>{
           {attr_id::rx_lo_frequency, "915000000"},
           {attr_id::tx_lo_frequency, "5800000000"},
           {attr_id::tx_sampling_frequency, "2500000"},
           {attr_id::rx_rf_bandwidth, "1500000"},
           {attr_id::tx_rf_bandwidth, "3000000"},
           {attr_id::tx_hardwaregain, "-0.25"},
           {attr_id::rx_gain_control_mode, "manual"},
           {attr_id::rx_hardwaregain, "-1"},
           {attr_id::rx_rf_port_select, "B_N"},
           {attr_id::tx_rf_port_select, "B"}})
    ASSERT_EQ(write_attribute(values, id, text), 0) << text;
  // A core running at an eighth of the rate comes back so.
  values.rx_core_has_x8 = true;
  // The transceiver runs at 2500000 by now, so 312500 is exactly an eighth of it and selects
  // factor 8.
  ASSERT_EQ(write_attribute(values, attr_id::rx_core_sampling_frequency, "312500"), 0);

  board_values restored;
  // The stage flag is not among the values writable_form carries, so the restored board needs it
  // set beforehand; without it the write of 312500 would be refused.
  restored.rx_core_has_x8 = true;
  // The pairs are written strictly in the order returned, and one refusal ends the test, so this
  // checks the order as well as the texts.
  for (const auto& [id, text] : writable_form(values)) ASSERT_EQ(write_attribute(restored, id, text), 0) << text;
  // Going through the whole place table also compares attributes this test never wrote, such as
  // those of the second channel, so a replay that disturbs one of them shows up.
  for (const auto& place : attribute_places())
    EXPECT_EQ(read_attribute(restored, place.id), read_attribute(values, place.id)) << attribute_path(place);
}

}  // namespace
}  // namespace iiosim
