// SPDX-License-Identifier: GPL-2.0-or-later
// Debian's libad9361 on the simulated board: its baseband-rate calls load a
// filter, switch it and set the rate through the board's attributes, and
// must find the clock chain a real board would run.
#include <ad9361.h>

#include <cerrno>
#include <string>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

class Ad9361Client : public SimTest {
 protected:
  iio_device* phy() { return iio_context_find_device(context, "ad9361-phy"); }
  std::string read_device(const char* attr) {
    char text[256];
    const ssize_t n = iio_device_attr_read(phy(), attr, text, sizeof text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text);
  }
  std::string read_channel(const char* id, bool output, const char* attr) {
    char text[256];
    const ssize_t n = iio_channel_attr_read(channel("ad9361-phy", id, output), attr, text, sizeof text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text);
  }
};

struct rate_case {
  unsigned long rate;
  const char* rx_path;
  const char* tx_path;
  const char* read_back;
  const char* fir;
};

// The rates gr-iio asks for, each from power-on and again from the one before.
const rate_case kRates[] = {
    {520'834, "BBPLL:800001014 ADC:25000031 R2:8333343 R1:4166671 RF:2083335 RXSAMP:520833",
     "BBPLL:800001014 DAC:25000031 T2:8333343 T1:4166671 TF:2083335 TXSAMP:520833", "520833", "FIR Rx: 128,4 Tx: 128,4"},
    {600'000, "BBPLL:921599992 ADC:28799999 R2:9599999 R1:4799999 RF:2399999 RXSAMP:599999",
     "BBPLL:921599992 DAC:28799999 T2:9599999 T1:4799999 TF:2399999 TXSAMP:599999", "599999", "FIR Rx: 128,4 Tx: 128,4"},
    {1'000'000, "BBPLL:1024000000 ADC:32000000 R2:16000000 R1:8000000 RF:4000000 RXSAMP:1000000",
     "BBPLL:1024000000 DAC:32000000 T2:16000000 T1:8000000 TF:4000000 TXSAMP:1000000", "1000000",
     "FIR Rx: 128,4 Tx: 128,4"},
    {2'500'000, "BBPLL:1280000000 ADC:80000000 R2:40000000 R1:20000000 RF:10000000 RXSAMP:2500000",
     "BBPLL:1280000000 DAC:80000000 T2:40000000 T1:20000000 TF:10000000 TXSAMP:2500000", "2500000",
     "FIR Rx: 128,4 Tx: 128,4"},
    {10'000'000, "BBPLL:1280000000 ADC:320000000 R2:160000000 R1:80000000 RF:40000000 RXSAMP:10000000",
     "BBPLL:1280000000 DAC:320000000 T2:160000000 T1:80000000 TF:40000000 TXSAMP:10000000", "10000000",
     "FIR Rx: 128,4 Tx: 128,4"},
    {30'720'000, "BBPLL:983040000 ADC:491520000 R2:245760000 R1:122880000 RF:61440000 RXSAMP:30720000",
     "BBPLL:983040000 DAC:245760000 T2:122880000 T1:61440000 TF:61440000 TXSAMP:30720000", "30720000",
     "FIR Rx: 128,2 Tx: 128,2"},
    {61'440'000, "BBPLL:983040000 ADC:491520000 R2:245760000 R1:122880000 RF:122880000 RXSAMP:61440000",
     "BBPLL:983040000 DAC:245760000 T2:122880000 T1:122880000 TF:122880000 TXSAMP:61440000", "61440000",
     "FIR Rx: 64,2 Tx: 64,2"},
};

TEST_F(Ad9361Client, BasebandRateCallsSetTheDriversChainOnBothBoards) {
  for (const char* board : {"ad9361", "pluto"}) {
    set("IIOSIM_BOARD", board);
    for (bool from_power_on : {true, false}) {
      if (!from_power_on) open_context();
      for (const auto& c : kRates) {
        SCOPED_TRACE(std::string(board) + " at " + std::to_string(c.rate) + (from_power_on ? " from power-on" : ""));
        if (from_power_on) open_context();
        ASSERT_EQ(ad9361_set_bb_rate(phy(), c.rate), 0);
        EXPECT_EQ(read_device("rx_path_rates"), c.rx_path);
        EXPECT_EQ(read_device("tx_path_rates"), c.tx_path);
        EXPECT_EQ(read_channel("voltage0", false, "sampling_frequency"), c.read_back);
        EXPECT_EQ(read_channel("voltage0", true, "sampling_frequency"), c.read_back);
        EXPECT_EQ(read_device("filter_fir_config"), c.fir);
        EXPECT_EQ(read_channel("out", false, "voltage_filter_fir_en"), "1");
      }
    }
  }
}

// The designed filters: a filter of the library's own making, with or
// without the path clocks and bandwidths of the manual form.
TEST_F(Ad9361Client, DesignedFiltersLoadAndRun) {
  open_context();
  const unsigned long rates[] = {1'000'000, 2'500'000, 10'000'000};
  for (const unsigned long rate : rates) {
    SCOPED_TRACE(rate);
    ASSERT_EQ(ad9361_set_bb_rate_custom_filter_auto(phy(), rate), 0);
    EXPECT_EQ(read_channel("voltage0", false, "sampling_frequency"), std::to_string(rate));
    EXPECT_EQ(read_channel("out", false, "voltage_filter_fir_en"), "1");
    ASSERT_EQ(ad9361_set_bb_rate_custom_filter_manual(phy(), rate, rate / 3, rate / 3 * 5 / 4, rate, rate), 0);
    EXPECT_EQ(read_channel("voltage0", true, "sampling_frequency"), std::to_string(rate));
  }
}

// What libad9361 set is kept in the state file and loads back the same:
// the filter before its switches, the switches before the rate.
TEST_F(Ad9361Client, ASavedRateAndFilterLoadBackTheSame) {
  set("IIOSIM_STATE", dir / "board.state");
  for (const unsigned long rate : {600'000ul, 61'440'000ul}) {
    SCOPED_TRACE(rate);
    open_context();
    ASSERT_EQ(ad9361_set_bb_rate(phy(), rate), 0);
    const std::string rx_path = read_device("rx_path_rates"), tx_path = read_device("tx_path_rates");
    const std::string fir = read_device("filter_fir_config");
    open_context();
    EXPECT_EQ(read_device("rx_path_rates"), rx_path);
    EXPECT_EQ(read_device("tx_path_rates"), tx_path);
    EXPECT_EQ(read_device("filter_fir_config"), fir);
    EXPECT_EQ(read_channel("out", false, "voltage_filter_fir_en"), "1");
  }
}

}  // namespace
}  // namespace iiosim::testing
