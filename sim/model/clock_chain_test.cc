// SPDX-License-Identifier: GPL-2.0-or-later
// The clock chain and the FIR filter as the driver computes and checks
// them, against figures worked out by hand from its integer arithmetic.
#include <gtest/gtest.h>

#include <cerrno>

#include "model/attributes.h"
#include "model/clock_chain.h"
#include "model/fir_filter.h"

namespace iiosim {
namespace {

// Builds a configuration with both headers at destination 3, the same factor for both paths and
// `taps` coefficient lines. The RX gain is passed as text so that a case can ask for one the
// filter lacks. The blank line at the end is skipped by the loader.
std::string filter_config(int factor, int taps, const char* rx_gain = "-6") {
  std::string text = std::string("RX 3 GAIN ") + rx_gain + " DEC " + std::to_string(factor) + "\nTX 3 GAIN 0 INT " +
                     std::to_string(factor) + "\n";
  // Two columns, so tap 5 is written as "5,-5"; the loader counts each line as one tap.
  for (int tap = 0; tap < taps; ++tap) text += std::to_string(tap) + "," + std::to_string(-tap) + "\n";
  return text + "\n";
}

TEST(ClockChain, RatesGiveTheDriversPathClocks) {
  // The first case shows the halved DAC: 61.44 MHz times 8 is an ADC clock of 491.52 MHz, above
  // the DAC's 320 MHz limit, so the DAC runs at 245.76 MHz and TX needs only a 4-fold set. At 3
  // MHz, 8-fold gives just 24 MHz, below the ADC's 25 MHz minimum, so the 12-fold set is taken.
  const struct {
    std::int64_t rate;
    int factor;
    const char* rx;
    const char* tx;  // nullptr: not checked
  } cases[] = {
      {61'440'000, 1, "BBPLL:983040000 ADC:491520000 R2:245760000 R1:122880000 RF:61440000 RXSAMP:61440000",
       "BBPLL:983040000 DAC:245760000 T2:122880000 T1:61440000 TF:61440000 TXSAMP:61440000"},
      {30'720'000, 1, "BBPLL:983040000 ADC:245760000 R2:122880000 R1:61440000 RF:30720000 RXSAMP:30720000",
       "BBPLL:983040000 DAC:245760000 T2:122880000 T1:61440000 TF:30720000 TXSAMP:30720000"},
      {10'000'000, 1, "BBPLL:1280000000 ADC:80000000 R2:40000000 R1:20000000 RF:10000000 RXSAMP:10000000", nullptr},
      {3'000'000, 1, "BBPLL:1152000000 ADC:36000000 R2:12000000 R1:6000000 RF:3000000 RXSAMP:3000000", nullptr},
      {2'500'000, 1, "BBPLL:960000000 ADC:30000000 R2:10000000 R1:5000000 RF:2500000 RXSAMP:2500000", nullptr},
      {2'000'000, 4, "BBPLL:1024000000 ADC:64000000 R2:32000000 R1:16000000 RF:8000000 RXSAMP:2000000",
       "BBPLL:1024000000 DAC:64000000 T2:32000000 T1:16000000 TF:8000000 TXSAMP:2000000"},
      {1'000'000, 4, "BBPLL:1024000000 ADC:32000000 R2:16000000 R1:8000000 RF:4000000 RXSAMP:1000000", nullptr},
      // The fractional BBPLL leaves these a little low.
      {2'400'000, 1, "BBPLL:921599992 ADC:28799999 R2:9599999 R1:4799999 RF:2399999 RXSAMP:2399999", nullptr},
      {600'000, 4, "BBPLL:921599992 ADC:28799999 R2:9599999 R1:4799999 RF:2399999 RXSAMP:599999", nullptr},
  };
  // How 2.4 MHz comes out low: the ADC should run at 28.8 MHz and the BBPLL at 32 times that,
  // 921.6 MHz. The rounded fraction, 83558 of 2088960, makes it 921599992. Each division then
  // truncates: by 32 to 28799999, by 3 to 9599999, by 2 to 4799999 and again to 2399999. At 600
  // kHz with factor 4, one more division gives 599999.
  for (const auto& c : cases) {
    const auto chain = compute_chain(c.rate, c.factor, c.factor, rate_governor::nominal);
    // ASSERT rather than EXPECT, because the chain is dereferenced below.
    ASSERT_TRUE(chain) << c.rate;
    EXPECT_EQ(rx_path_text(*chain), c.rx) << c.rate << " x" << c.factor;
    if (c.tx) {
      EXPECT_EQ(tx_path_text(*chain), c.tx) << c.rate << " x" << c.factor;
    }
  }
}

TEST(ClockChain, RatesNoDividerSetTakesAreRefused) {
  // The edge is the ADC minimum of 25 MHz with the 12-fold set: 2083333 * 12 is 24999996, just
  // short, and 520833 * 4 * 12 is 24999984. For 61.44 MHz with factor 4, the 2-fold set fits the
  // ADC at 491.52 MHz but leaves 245.76 MHz after HB1.
  const struct {
    std::int64_t rate;
    int factor;
  } refused[] = {
      {2'083'333, 1}, {2'000'000, 1}, {61'440'001, 1}, {0, 1},
      {1'041'666, 2}, {520'833, 4},   {61'440'000, 4},  // HB1 over 122.88 MHz
  };
  for (const auto& r : refused)
    EXPECT_FALSE(compute_chain(r.rate, r.factor, r.factor, rate_governor::nominal)) << r.rate << " x" << r.factor;
  // One hertz more is accepted, as 2083334 * 12 is 25000008, yet the truncating divisions give
  // back 2083333, a rate that would itself be refused as a request.
  EXPECT_EQ(compute_chain(2'083'334, 1, 1, rate_governor::nominal)->rx_rate, 2'083'333);
  EXPECT_EQ(compute_chain(520'834, 4, 4, rate_governor::nominal)->rx_rate, 520'833);
  // The highest-oversampling governor keeps the 12-fold set at any rate.
  const auto osr = compute_chain(30'720'000, 1, 1, rate_governor::highest_osr);
  // Here 30.72 MHz times 12 is 368.64 MHz, and twice that is a BBPLL of 737.28 MHz. Its fraction
  // rounds up, to 902431, so the PLL ends 5 Hz high, while the nominal governor makes 245.76 MHz
  // from the same rate with the 8-fold set.
  ASSERT_TRUE(osr);
  EXPECT_EQ(rx_path_text(*osr), "BBPLL:737280005 ADC:368640002 R2:122880000 R1:61440000 RF:30720000 RXSAMP:30720000");
}

TEST(ClockChain, ListedRangeFollowsTheFactor) {
  // The low end is 25 MHz / (12 * factor), truncated, so it lies just under the lowest rate the
  // chain takes. From factor 4 the high end is halved.
  EXPECT_EQ(sampling_range_text(1), "[2083333 1 61440000]");
  EXPECT_EQ(sampling_range_text(2), "[1041666 1 61440000]");
  EXPECT_EQ(sampling_range_text(4), "[520833 1 30720000]");
}

TEST(FirFilter, ConfigurationsTheDriverRefusesLeaveTheLoadedOne) {
  const std::string good = filter_config(4, 128);
  // The substr offsets count header characters: "RX 3 GAIN -6 DEC 4" and its newline are 19, and
  // the TX line adds 18 to make 37. So substr(19) drops the RX header and substr(37) drops both. A
  // change to the header text in filter_config moves these offsets.
  const struct {
    std::string text;
    const char* why;
  } refused[] = {
      {filter_config(4, 0), "no coefficients"},
      {filter_config(4, 24), "taps not a multiple of 16"},
      {filter_config(4, 144), "more than 128 coefficient lines"},
      {filter_config(4, 16, "-3"), "an RX gain the filter lacks"},
      {"TX 3 GAIN 6 INT 4\n" + filter_config(4, 16).substr(37), "TX gain +6"},
      {"RX 4 GAIN -6 DEC 4\n" + filter_config(4, 16).substr(19), "destination 4"},
      {"# no header\n1,1\n1,1\n", "neither header"},
      {"RX 3 GAIN 99999999999999999999 DEC 4\n" + filter_config(4, 16).substr(37), "a gain past any integer: no header"},
  };
  for (const auto& r : refused) {
    // A new filter for each case, so that nothing carries over from the case before.
    fir_filter filter;
    ASSERT_EQ(load_fir_config(filter, good), 0);
    EXPECT_EQ(load_fir_config(filter, r.text), -EINVAL) << r.why;
    // Several refused texts have 16 taps, so a partly applied configuration would show in these
    // counts.
    EXPECT_EQ(fir_config_text(filter), "FIR Rx: 128,4 Tx: 128,4") << r.why;
  }
  fir_filter filter;
  EXPECT_EQ(fir_config_text(filter), "FIR Rx: 0,0 Tx: 0,0");
  // One column feeds both; comments, clocks, bandwidths and other lines are taken.
  std::string one_column = "# made by hand\nRX 1 GAIN 6 DEC 2\nTX 2 GAIN -6 INT 1\nRTX 983040000 245760000 122880000 "
                           "61440000 30720000 30720000\nBWRX 18000000\nsomething else\n";
  // 48 is three times the step of 16, so the count is accepted with a single column too.
  for (int tap = 0; tap < 48; ++tap) one_column += "-5\n";
  ASSERT_EQ(load_fir_config(filter, one_column), 0);
  // Both paths get the same 48 taps, but each keeps the factor of its own header.
  EXPECT_EQ(fir_config_text(filter), "FIR Rx: 48,2 Tx: 48,1");
  ASSERT_TRUE(filter.tx_clocks);
  EXPECT_EQ((*filter.tx_clocks)[1], 245'760'000);
  EXPECT_EQ(filter.rx_bandwidth_hz, 18'000'000);
  // Path clocks cut short are no path clocks.
  ASSERT_EQ(load_fir_config(filter, "RRX 1 2 3\n" + good), 0);
  // RRX needs six numbers. With three, the line counts as one the loader does not know and is
  // passed over, so the load itself still succeeds.
  EXPECT_FALSE(filter.rx_clocks);
  EXPECT_FALSE(filter.tx_clocks);  // nor those of the filter before
}

// Enabling checks the loaded filter against the chain it would run in; a
// refusal leaves the filter off and every clock as it was.
TEST(FirFilter, EnablingChecksFactorTapsAndTheChain) {
  // Tap count and chain are separate checks. The two x2 cases at 61.44 MS/s ask for the same
  // clocks, and only the number of taps decides between them.
  const struct {
    std::string config;
    const char* rate;
    int result;
    const char* why;
  } cases[] = {
      {filter_config(4, 128), "30720000", 0, "x4 at 30.72 MS/s"},
      {filter_config(4, 128), "61440000", -EINVAL, "x4 at 61.44 MS/s: HB1 over its limit"},
      {filter_config(2, 64), "61440000", 0, "x2 with 64 taps at 61.44 MS/s"},
      {filter_config(2, 128), "61440000", -EINVAL, "x2 with 128 taps at 61.44 MS/s: no time for them"},
      {filter_config(3, 64), "10000000", -EINVAL, "x3"},
      {filter_config(1, 80), "10000000", -EINVAL, "x1 with more than 64 taps"},
      {filter_config(1, 64), "10000000", 0, "x1 with 64 taps"},
  };
  for (const auto& c : cases) {
    board_values values;
    // The rate is set while the filters are still off, so it is judged at factor 1, and loading a
    // configuration does not enable it. What a case tests therefore happens in write_both_filters.
    ASSERT_EQ(write_attribute(values, attr_id::rx_sampling_frequency, c.rate), 0) << c.why;
    ASSERT_EQ(write_attribute(values, attr_id::fir_config, c.config), 0) << c.why;
    const board_values before = values;
    EXPECT_EQ(write_both_filters(values, "1"), c.result) << c.why;
    // The checks below are about a refusal leaving no trace; an accepted case is done here.
    if (c.result == 0) continue;
    EXPECT_FALSE(values.rx_fir || values.tx_fir) << c.why;
    EXPECT_EQ(rx_path_text(values.chain), rx_path_text(before.chain)) << c.why;
    EXPECT_EQ(tx_path_text(values.chain), tx_path_text(before.chain)) << c.why;
  }
  // A rate the chain refuses changes nothing either.
  board_values values;
  ASSERT_EQ(write_attribute(values, attr_id::fir_config, filter_config(4, 128)), 0);
  ASSERT_EQ(write_both_filters(values, "1"), 0);
  EXPECT_EQ(read_attribute(values, attr_id::tx_sampling_frequency), "30720000");
  // With factor 4, 40 MHz needs 160 MHz before the FIR. Only the 4-fold set or a smaller one keeps
  // the ADC within 640 MHz, and the 4-fold set leaves 160 MHz after HB1, over its limit.
  EXPECT_EQ(write_attribute(values, attr_id::tx_sampling_frequency, "40000000"), -EINVAL);
  EXPECT_EQ(read_attribute(values, attr_id::rx_sampling_frequency), "30720000");
  ASSERT_EQ(write_attribute(values, attr_id::tx_sampling_frequency, "600000"), 0);
  // Written through the TX attribute and read through the RX one: the two directions share one
  // rate.
  EXPECT_EQ(read_attribute(values, attr_id::rx_sampling_frequency), "599999");
  // Without the factor of 4, even the 12-fold set brings 600 kHz only to 7.2 MHz, far below the
  // ADC minimum.
  EXPECT_EQ(write_both_filters(values, "0"), -EINVAL);  // the rate needs the filter
  EXPECT_TRUE(values.rx_fir && values.tx_fir);
}

}  // namespace
}  // namespace iiosim
