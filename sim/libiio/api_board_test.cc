// SPDX-License-Identifier: GPL-2.0-or-later
// The board of the tables through the libiio calls: ids and boards, the
// rules that follow from the tables, values kept as written, the register
// file, the context's own calls and the scan.
#include <cerrno>
#include <cstring>
#include <string>

#include "memory_limit_test_support.h"
#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

class BoardCalls : public SimTest {
 protected:
  std::string read(iio_channel* chn, const char* attr) {
    char text[256];
    const ssize_t n = iio_channel_attr_read(chn, attr, text, sizeof text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text);
  }
  std::string read_device(const char* device, const char* attr) {
    char text[256];
    const ssize_t n = iio_device_attr_read(iio_context_find_device(context, device), attr, text, sizeof text);
    return n < 0 ? "error " + std::to_string(n) : std::string(text);
  }
  iio_channel* rx() { return channel("ad9361-phy", "voltage0", false); }
  iio_channel* tx() { return channel("ad9361-phy", "voltage0", true); }
};

TEST_F(BoardCalls, AvailableListsAndRatesFollowTheState) {
  open_context();
  EXPECT_EQ(read(rx(), "hardwaregain_available"), "[-3 1 71]");
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "RX_LO", true), "frequency", "5000000000"), 11);
  EXPECT_EQ(read(rx(), "hardwaregain_available"), "[-10 1 62]");

  // With a 2-fold FIR filter the clock chain reaches half the lowest rate.
  EXPECT_EQ(read(tx(), "sampling_frequency_available"), "[2083333 1 61440000]");
  EXPECT_EQ(iio_channel_attr_write(rx(), "sampling_frequency", "1041667"), -EINVAL);
  std::string filter = "RX 3 GAIN -6 DEC 2\nTX 3 GAIN 0 INT 2\n";
  for (int tap = 0; tap < 64; ++tap) filter += "1,1\n";
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_GT(iio_device_attr_write(phy, "filter_fir_config", filter.c_str()), 0);
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "out", false), "voltage_filter_fir_en", "1"), 2);
  EXPECT_EQ(read(tx(), "sampling_frequency_available"), "[1041666 1 61440000]");
  EXPECT_EQ(iio_channel_attr_write(rx(), "sampling_frequency", "1041666"), -EINVAL);  // the ADC under 25 MHz
  ASSERT_EQ(iio_channel_attr_write(rx(), "sampling_frequency", "1041667"), 8);
  EXPECT_EQ(read(rx(), "sampling_frequency"), "1041666");  // what the dividers give
  EXPECT_EQ(iio_channel_attr_write(rx(), "filter_fir_en", "0"), -EINVAL);  // the rate needs it
  EXPECT_EQ(read_device("ad9361-phy", "rx_path_rates"),
            "BBPLL:800000248 ADC:25000007 R2:8333335 R1:4166667 RF:2083333 RXSAMP:1041666");

  // The streaming cores run at the transceiver's rate.
  ASSERT_EQ(iio_channel_attr_write(tx(), "sampling_frequency", "30720000.000000"), 16);  // "%f" form
  EXPECT_EQ(read_device("ad9361-phy", "rx_path_rates"),
            "BBPLL:983040000 ADC:491520000 R2:245760000 R1:122880000 RF:61440000 RXSAMP:30720000");
  EXPECT_EQ(read_device("ad9361-phy", "tx_path_rates"),
            "BBPLL:983040000 DAC:245760000 T2:122880000 T1:61440000 TF:61440000 TXSAMP:30720000");
  ASSERT_EQ(iio_channel_attr_write(tx(), "sampling_frequency", "10000000.75"), 12);
  EXPECT_EQ(read(channel("cf-ad9361-lpc", "voltage1", false), "sampling_frequency"), "10000000");
  EXPECT_EQ(read(channel("cf-ad9361-dds-core-lpc", "TX1_I_F1", true), "sampling_frequency"), "10000000");
  EXPECT_EQ(iio_channel_attr_write(channel("cf-ad9361-lpc", "voltage0", false), "sampling_frequency", "5000000"),
            -EINVAL);
}

// Every readable attribute of the transceiver, as one text.
std::string phy_snapshot(iio_context* context) {
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  std::string all;
  char text[4096];
  for (unsigned int a = 0; a < iio_device_get_attrs_count(phy); ++a) {
    const char* name = iio_device_get_attr(phy, a);
    const ssize_t n = iio_device_attr_read(phy, name, text, sizeof text);
    all += std::string(name) + "=" + (n < 0 ? std::to_string(n) : std::string(text)) + "\n";
  }
  for (unsigned int c = 0; c < iio_device_get_channels_count(phy); ++c) {
    iio_channel* chn = iio_device_get_channel(phy, c);
    for (unsigned int a = 0; a < iio_channel_get_attrs_count(chn); ++a) {
      const char* name = iio_channel_get_attr(chn, a);
      const ssize_t n = iio_channel_attr_read(chn, name, text, sizeof text);
      all += std::string(iio_channel_get_id(chn)) + "/" + name + "=" + (n < 0 ? std::to_string(n) : std::string(text)) +
             "\n";
    }
  }
  return all;
}

// What the driver refuses (a rate no divider set takes, a filter it cannot
// parse or run) changes no attribute at all.
TEST_F(BoardCalls, RefusedRatesAndFiltersLeaveEveryAttributeAsItWas) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  iio_channel* both = channel("ad9361-phy", "out", false);
  std::string x4 = "RX 3 GAIN -6 DEC 4\nTX 3 GAIN 0 INT 4\n";
  for (int tap = 0; tap < 128; ++tap) x4 += "3,-3\n";
  ASSERT_GT(iio_device_attr_write(phy, "filter_fir_config", x4.c_str()), 0);
  ASSERT_EQ(iio_channel_attr_write(tx(), "sampling_frequency", "10000000"), 9);
  const struct {
    iio_channel* chn;  // nullptr: the device attribute
    const char* attr;
    std::string text;
  } refused[] = {
      {tx(), "sampling_frequency", "2000000"},     // FIR off: the ADC under 25 MHz
      {rx(), "sampling_frequency", "61440001"},
      {nullptr, "filter_fir_config", "RX 3 GAIN -6 DEC 4\nTX 3 GAIN 0 INT 4\n1,1\n"},  // one tap
      {nullptr, "filter_fir_config", "RX 3 GAIN 3 DEC 4\n" + x4.substr(x4.find('\n', 19) + 1)},
      {both, "voltage_filter_fir_en", "maybe"},
      {nullptr, "trx_rate_governor", "fastest"},
  };
  const std::string before = phy_snapshot(context);
  for (const auto& r : refused) {
    const ssize_t result = r.chn != nullptr ? iio_channel_attr_write(r.chn, r.attr, r.text.c_str())
                                            : iio_device_attr_write(phy, r.attr, r.text.c_str());
    EXPECT_EQ(result, -EINVAL) << r.attr << "=" << r.text;
    EXPECT_EQ(phy_snapshot(context), before) << r.attr << "=" << r.text;
  }
  // At 61.44 MS/s the x4 filter cannot run: the switch fails, and it stays off.
  ASSERT_EQ(iio_channel_attr_write(rx(), "sampling_frequency", "61440000"), 9);
  const std::string fast = phy_snapshot(context);
  EXPECT_EQ(iio_channel_attr_write(both, "voltage_filter_fir_en", "1"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write(rx(), "filter_fir_en", "1"), -EINVAL);
  EXPECT_EQ(phy_snapshot(context), fast);
  EXPECT_EQ(read(tx(), "filter_fir_en"), "0");
  // The governor takes effect with the next rate: the 12-fold set.
  ASSERT_EQ(iio_device_attr_write(phy, "trx_rate_governor", "highest_osr"), 12);
  EXPECT_EQ(read_device("ad9361-phy", "rx_path_rates"), "BBPLL:983040000 ADC:491520000 R2:245760000 R1:122880000 "
                                                        "RF:61440000 RXSAMP:61440000");
  ASSERT_EQ(iio_channel_attr_write(rx(), "sampling_frequency", "30720000"), 9);
  EXPECT_EQ(read_device("ad9361-phy", "rx_path_rates"), "BBPLL:737280005 ADC:368640002 R2:122880000 R1:61440000 "
                                                        "RF:30720000 RXSAMP:30720000");
}

TEST_F(BoardCalls, EnumerationsTakeOnlyTheirListedWords) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  const struct {
    const char* attr;
    const char* text;
    ssize_t result;
  } cases[] = {
      {"ensm_mode", "alert", 6},       {"ensm_mode", "bogus", -EINVAL},     {"calib_mode", "manual", 7},
      {"calib_mode", "Manual", -EINVAL}, {"trx_rate_governor", "highest_osr", 12},
      {"trx_rate_governor", "lowest", -EINVAL}, {"ensm_mode_available", "fdd", -EACCES},
  };
  for (const auto& c : cases) EXPECT_EQ(iio_device_attr_write(phy, c.attr, c.text), c.result) << c.attr << c.text;
  EXPECT_EQ(read_device("ad9361-phy", "ensm_mode"), "alert");
  // The second receive path follows the first one's rules on its own values.
  iio_channel* rx2 = channel("ad9361-phy", "voltage1", false);
  EXPECT_EQ(iio_channel_attr_write(rx2, "hardwaregain", "30"), -EOPNOTSUPP);
  EXPECT_EQ(iio_channel_attr_write(rx2, "gain_control_mode", "auto"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write(rx2, "gain_control_mode", "manual"), 7);
  EXPECT_EQ(iio_channel_attr_write(rx2, "hardwaregain", "30.5"), 5);
  EXPECT_EQ(read(rx2, "hardwaregain"), "30.000000 dB");
  EXPECT_EQ(read(rx(), "gain_control_mode"), "slow_attack");
  EXPECT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage1", true), "hardwaregain", "-3.3"), 5);
  EXPECT_EQ(read(channel("ad9361-phy", "voltage1", true), "hardwaregain"), "-3.250000 dB");
  EXPECT_EQ(read(tx(), "hardwaregain"), "-10.000000 dB");
}

TEST_F(BoardCalls, UnruledAttributesKeepWhatIsWrittenAcrossContexts) {
  set("IIOSIM_STATE", dir / "state");
  open_context();
  iio_channel* tone = channel("cf-ad9361-dds-core-lpc", "TX1_I_F1", true);
  EXPECT_EQ(read(tone, "raw"), "1");
  ASSERT_EQ(iio_channel_attr_write(tone, "raw", "0"), 2);  // the tone off
  // Channels that share a sysfs file share its value.
  ASSERT_EQ(iio_channel_attr_write(rx(), "bb_dc_offset_tracking_en", "0"), 2);
  EXPECT_EQ(read(channel("ad9361-phy", "voltage1", false), "bb_dc_offset_tracking_en"), "0");
  ASSERT_EQ(iio_device_debug_attr_write(iio_context_find_device(context, "ad9361-phy"), "loopback", "1"), 2);
  // The write's own newline goes; one more is the value's and stays.
  ASSERT_EQ(iio_device_attr_write(iio_context_find_device(context, "ad9361-phy"), "dcxo_tune_coarse", "RX 3\n\n"), 7);
  EXPECT_EQ(read_device("ad9361-phy", "dcxo_tune_coarse"), "RX 3\n");

  open_context();
  EXPECT_EQ(read_device("ad9361-phy", "dcxo_tune_coarse"), "RX 3\n");
  EXPECT_EQ(read(channel("cf-ad9361-dds-core-lpc", "TX1_I_F1", true), "raw"), "0");
  EXPECT_EQ(read(channel("ad9361-phy", "voltage1", false), "bb_dc_offset_tracking_en"), "0");
  char text[16];
  ASSERT_EQ(iio_device_debug_attr_read(iio_context_find_device(context, "ad9361-phy"), "loopback", text, sizeof text), 2);
  EXPECT_STREQ(text, "1");
}

TEST_F(BoardCalls, ReadsOfTheTablesFailuresAndOfReadOnlyValues) {
  open_context();
  EXPECT_EQ(read(channel("ad9361-phy", "RX_LO", true), "fastlock_recall"), "error -22");
  EXPECT_EQ(read(rx(), "rssi"), "115.00 dB");  // no signal at the port
  EXPECT_EQ(iio_channel_attr_write(rx(), "rssi", "1"), -EACCES);
  EXPECT_EQ(iio_channel_attr_write(rx(), "hardwaregain_available", "[0 1 1]"), -EACCES);
  long long bytes = 0;
  EXPECT_EQ(iio_device_buffer_attr_read_longlong(iio_context_find_device(context, "cf-ad9361-lpc"),
                                                 "length_align_bytes", &bytes), 0);
  EXPECT_EQ(bytes, 8);
  double scale = 0;
  EXPECT_EQ(iio_channel_attr_read_double(channel("xadc", "temp0", false), "scale", &scale), 0);
  EXPECT_DOUBLE_EQ(scale, 123.040771484);
  bool on = true;
  EXPECT_EQ(iio_channel_attr_read_bool(rx(), "filter_fir_en", &on), 0);
  EXPECT_FALSE(on);
  EXPECT_EQ(iio_channel_attr_write_bool(rx(), "filter_fir_en", true), -EINVAL);  // no filter loaded
  EXPECT_EQ(iio_channel_attr_write_double(tx(), "hardwaregain", -3.25), 0);
  EXPECT_EQ(read(tx(), "hardwaregain"), "-3.250000 dB");
}

// Sensor readings and the buffers' read-only files keep their table value
// whatever is written, on both boards; what the tables mark is all that
// changes.
TEST_F(BoardCalls, SensorReadingsAndReadOnlyFilesRefuseWrites) {
  const struct {
    const char* board;
    const char* device;  // nullptr: a buffer attribute of `id`'s device
    const char* id;
    bool output;
    const char* attr;
    int result;
  } cases[] = {
      {"ad9361", "xadc", "temp0", false, "raw", -EINVAL},
      {"ad9361", "xadc", "temp0", false, "offset", -EINVAL},
      {"ad9361", "xadc", "voltage0", false, "scale", -EINVAL},
      {"ad9361", "ad7291", "voltage6", false, "raw", -EINVAL},
      {"ad9361", "ad7291", "temp0", false, "mean_raw", -EINVAL},
      {"ad9361", "ad9361-phy", "temp0", false, "input", -EINVAL},
      {"ad9361", "ad9361-phy", "voltage2", false, "raw", -EINVAL},
      {"ad9361", "ad9361-phy", "voltage0", true, "rssi", -EINVAL},
      {"pluto", "xadc", "voltage8", false, "raw", -EINVAL},
      {"ad9361", nullptr, "cf-ad9361-lpc", false, "data_available", -EACCES},
      {"pluto", nullptr, "cf-ad9361-dds-core-lpc", false, "length_align_bytes", -EACCES},
      // Beside them, what a write may change.
      {"ad9361", "ad9361-phy", "voltage2", true, "raw", 2},
      {"ad9361", nullptr, "cf-ad9361-lpc", false, "watermark", 2},
  };
  for (const auto& c : cases) {
    SetUp();
    set("IIOSIM_BOARD", c.board);
    open_context();
    const std::string what = std::string(c.board) + " " + c.id + " " + c.attr;
    char before[256], after[256];
    const char* junk = "7\x01\xff";
    if (c.device != nullptr) {
      iio_channel* chn = channel(c.device, c.id, c.output);
      ASSERT_NE(chn, nullptr) << what;
      ASSERT_GT(iio_channel_attr_read(chn, c.attr, before, sizeof before), 0) << what;
      EXPECT_EQ(iio_channel_attr_write(chn, c.attr, junk), c.result < 0 ? c.result : 4) << what;
      EXPECT_EQ(iio_channel_attr_write(chn, c.attr, "7"), c.result) << what;
      ASSERT_GT(iio_channel_attr_read(chn, c.attr, after, sizeof after), 0) << what;
    } else {
      iio_device* dev = iio_context_find_device(context, c.id);
      ASSERT_GT(iio_device_buffer_attr_read(dev, c.attr, before, sizeof before), 0) << what;
      EXPECT_EQ(iio_device_buffer_attr_write(dev, c.attr, "7"), c.result) << what;
      ASSERT_GT(iio_device_buffer_attr_read(dev, c.attr, after, sizeof after), 0) << what;
    }
    EXPECT_EQ(std::string(after), c.result < 0 ? std::string(before) : "7") << what;
  }
}

TEST_F(BoardCalls, RegisterFileRemembersWrites) {
  set("IIOSIM_TRACE", dir / "trace");
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  uint32_t value = 1;
  ASSERT_EQ(iio_device_reg_read(phy, 0x37, &value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(iio_device_reg_write(phy, 0x37, 0xA5), 0);
  ASSERT_EQ(iio_device_reg_read(phy, 0x37, &value), 0);
  EXPECT_EQ(value, 0xA5u);
  char text[32];
  ASSERT_GT(iio_device_debug_attr_read(phy, "direct_reg_access", text, sizeof text), 0);
  EXPECT_STREQ(text, "0xA5");
  EXPECT_EQ(iio_device_reg_write(iio_context_find_device(context, "ad7291"), 0, 1), -ENOENT);
  const std::string trace = read_file(dir / "trace");
  // libiio's forms: a write of both numbers in hex; a read selecting the
  // address in decimal and reading the text as a number.
  EXPECT_NE(trace.find("write-attr ad9361-phy debug direct_reg_access -> 10 = 0x37 0xa5\n"
                       "write-attr ad9361-phy debug direct_reg_access -> 0 = 55\n"
                       "read-attr ad9361-phy debug direct_reg_access -> 0 = 165\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("read-attr ad9361-phy debug direct_reg_access -> 5 = 0xA5\n"), std::string::npos) << trace;
}

// direct_reg_access as the kernel reads it and each driver answers: the
// transceiver's SPI registers (10-bit addresses, 8-bit values), which the
// receive core reaches too without bit 31; the cores' own 32-bit
// registers with it, by their low 16 bits; the DAC core's checks; the
// DMA status register clearing what is written as 1.
TEST_F(BoardCalls, RegisterAccessFollowsEachDriversRules) {
  const std::string long_text = "0x37" + std::string(80, ' ') + "9";  // the kernel takes 79 bytes
  const struct {
    const char* board;
    const char* device;
    std::string write;  // "" with no write: only the read
    ssize_t written;    // the write's result (strlen + 1 when taken)
    const char* read;   // what the next read shows, or its error
  } steps[] = {
      {"ad9361", "ad9361-phy", "0x37 0x1A5", 11, "0xA5"},
      {"ad9361", "ad9361-phy", "0x437 7", 8, "0x7"},          // the address is 10 bits
      {"ad9361", "cf-ad9361-lpc", "0x37", 5, "0x7"},          // the same SPI register
      {"ad9361", "cf-ad9361-lpc", "55 0x99", 8, "0x99"},
      {"ad9361", "ad9361-phy", "0x37", 5, "0x99"},
      {"ad9361", "ad9361-phy", "0x80000040 0x55", 16, "0x55"},  // bit 31 means nothing to it
      {"ad9361", "cf-ad9361-lpc", "0x40", 5, "0x55"},
      {"ad9361", "cf-ad9361-lpc", "0x80000040 0x12345678", 22, "0x12345678"},
      {"ad9361", "cf-ad9361-lpc", "0x80010040", 11, "0x12345678"},  // the core's offset: 16 bits
      {"ad9361", "cf-ad9361-lpc", "0x80000042 1", 13, "0x1"},       // no alignment check there
      {"ad9361", "cf-ad9361-dds-core-lpc", "", 0, "0x90162"},       // the core's register 0
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x80000ffc 9", 13, "0x9"},
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x80000042 1", -EINVAL, "error -22"},  // selected all the same
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x80001000 1", -EINVAL, "error -22"},  // past its 4 KiB
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x44 3", 7, "0x3"},  // its own registers without bit 31 too
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x80000044", 11, "0x3"},
      {"ad9361", "cf-ad9361-dds-core-lpc", "0x80000088 0xffffffff", 22, "0x0"},  // the status clears, keeps nothing
      {"ad9361", "cf-ad9361-lpc", "0x80000088 7", 13, "0x0"},
      {"ad9361", "adf4351-udc-tx-pmod", "", 0, "0x3B0010"},
      {"ad9361", "adf4351-udc-tx-pmod", "5 0x1234567", 12, "0x1234567"},
      // The kernel's "%i %i": octal and hex prefixes, '-', text after the numbers.
      {"ad9361", "ad9361-phy", "  010 0x20\n", 12, "0x20"},
      {"ad9361", "ad9361-phy", "8", 2, "0x20"},
      {"ad9361", "ad9361-phy", "-1 0x31", 8, "0x31"},
      {"ad9361", "ad9361-phy", "0x3ff", 6, "0x31"},
      {"ad9361", "ad9361-phy", "8,66", 5, "0x20"},      // selects 8 only
      {"ad9361", "ad9361-phy", "8 +66", 6, "0x20"},
      {"ad9361", "ad9361-phy", "0x37 5 junk", 12, "0x5"},
      {"ad9361", "ad9361-phy", long_text, 86, "0x5"},
      {"ad9361", "ad9361-phy", "zz", -EINVAL, "0x5"},
      {"ad9361", "ad9361-phy", " ", -EINVAL, "0x5"},
      {"ad9361", "ad9361-phy", "+5 1", -EINVAL, "0x5"},
      {"pluto", "cf-ad9361-dds-core-lpc", "", 0, "0x90162"},
      {"pluto", "cf-ad9361-lpc", "0x80000088", 11, "0x0"},
      {"pluto", "ad9361-phy", "0x3 0x7", 8, "0x7"},
      {"pluto", "cf-ad9361-lpc", "3", 2, "0x7"},
  };
  std::string board;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.board) + " " + step.device + " \"" + step.write + "\"");
    if (board != step.board) {
      board = step.board;
      set("IIOSIM_BOARD", step.board);
      open_context();
    }
    iio_device* dev = iio_context_find_device(context, step.device);
    ASSERT_NE(dev, nullptr);
    if (!step.write.empty()) {
      EXPECT_EQ(iio_device_debug_attr_write(dev, "direct_reg_access", step.write.c_str()), step.written);
    }
    char text[32];
    const ssize_t n = iio_device_debug_attr_read(dev, "direct_reg_access", text, sizeof text);
    EXPECT_EQ(n < 0 ? "error " + std::to_string(n) : std::string(text), step.read);
  }
  // libiio's register calls pass the driver's answer on.
  iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
  uint32_t value = 0;
  EXPECT_EQ(iio_device_reg_write(dds, 0x80000042, 1), -EINVAL);
  EXPECT_EQ(iio_device_reg_read(dds, 0x80000042, &value), -EINVAL);
  ASSERT_EQ(iio_device_reg_write(dds, 0x80000400, 0xdeadbeef), 0);
  ASSERT_EQ(iio_device_reg_read(dds, 0x80000400, &value), 0);
  EXPECT_EQ(value, 0xdeadbeefu);
}

TEST_F(BoardCalls, PlutoBoardHasItsTableAndTheNarrowerBand) {
  set("IIOSIM_BOARD", "pluto");
  open_context();
  EXPECT_EQ(iio_context_get_devices_count(context), 4u);
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_NE(phy, nullptr);
  EXPECT_STREQ(iio_device_get_id(phy), "iio:device0");
  EXPECT_STREQ(iio_context_get_attr_value(context, "ad9361-phy,model"), "ad9363a");
  EXPECT_EQ(iio_context_get_attr_value(context, nullptr), nullptr);
  EXPECT_EQ(iio_device_find_channel(phy, "voltage1", false), nullptr);  // one receive channel
  iio_channel* lo = iio_device_find_channel(phy, "TX_LO", true);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", 3'900'000'000), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", 300'000'000), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", 325'000'000), 0);
  EXPECT_EQ(read(channel("cf-ad9361-lpc", "voltage0", false), "sampling_frequency_available"),
            "30720000 3840000 ");

  set("IIOSIM_BOARD", "plutonium");
  ::testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(iio_create_local_context(), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "iiosim: IIOSIM_BOARD: no board \"plutonium\" (known: ad9361, pluto)\n");
}

TEST_F(BoardCalls, ContextDescribesItselfAndTheScanFindsItAtLocal) {
  open_context();
  EXPECT_STREQ(iio_context_get_name(context), "local");
  const char *name = nullptr, *value = nullptr;
  ASSERT_EQ(iio_context_get_attr(context, 0, &name, &value), 0);
  EXPECT_STREQ(name, "local,kernel");
  EXPECT_EQ(iio_context_get_attr(context, 1, &name, &value), -EINVAL);
  unsigned major = 0, minor = 0;
  char tag[8];
  iio_library_get_version(&major, &minor, tag);
  EXPECT_EQ(major * 100 + minor, 24u);
  const std::string xml = iio_context_get_xml(context);
  EXPECT_NE(xml.find("<device id=\"iio:device6\" name=\"cf-ad9361-lpc\" >"), std::string::npos);
  EXPECT_NE(xml.find("<scan-element index=\"0\" format=\"le:S12/16&gt;&gt;0\" />"), std::string::npos);

  iio_scan_context* scan = iio_create_scan_context(nullptr, 0);
  iio_context_info** infos = nullptr;
  ASSERT_EQ(iio_scan_context_get_info_list(scan, &infos), 1);
  EXPECT_STREQ(iio_context_info_get_uri(infos[0]), "local:");
  iio_context_info_list_free(infos);
  iio_scan_context_destroy(scan);
  iio_scan_block* block = iio_create_scan_block("ip:usb", 0);
  EXPECT_EQ(iio_scan_block_scan(block), 0);
  iio_scan_block_destroy(block);
  // libiio's form: the system's message and the number.
  const struct {
    int err;
    const char* text;
  } messages[] = {{EINVAL, "Invalid argument (22)"},
                  {ETIMEDOUT, "Connection timed out (110)"},
                  {4242, "Unknown error 4242"}};
  for (const auto& m : messages) {
    char message[64];
    iio_strerror(m.err, message, sizeof message);
    EXPECT_STREQ(message, m.text) << m.err;
  }
  char small[8];
  iio_strerror(EINVAL, small, sizeof small);
  EXPECT_STREQ(small, "Invalid");
}

// A failed allocation inside context creation is the call's failure
// (ENOMEM), not an exception through the caller's C code.
TEST_F(BoardCalls, ContextsMadeUntilMemoryRunsOutEndInEnomem) {
  constexpr size_t kHeadroom = 32 << 20;
  if (!memory_limit_holds(kHeadroom)) GTEST_SKIP() << "no address-space limit here";
  set("IIOSIM_TRACE", dir / "trace");
  set("IIOSIM_CAPTURE", dir / "tx");
  const pid_t child = fork();
  if (child == 0) {
    limit_memory(kHeadroom);
    try {
      for (int n = 0; n < 1'000'000; ++n)
        if (iio_create_local_context() == nullptr) _exit(errno == ENOMEM ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: never ran out, 2: another errno, 3: an exception left the call";
}

}  // namespace
}  // namespace iiosim::testing
