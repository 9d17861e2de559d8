// SPDX-License-Identifier: GPL-2.0-or-later
// Lookups, attribute access and faults through the libiio calls, with
// libiio's return conventions.
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim_env.h"

namespace iiosim::testing {
namespace {

using AttributeCalls = SimTest;

// Lookups are compared by pointer: finding a device or channel by id and by name must lead to the
// same object, not to an equal copy.
TEST_F(AttributeCalls, LookupsMatchIdOrNameAndDirection) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_NE(phy, nullptr);
  EXPECT_STREQ(iio_device_get_name(phy), "ad9361-phy");
  EXPECT_STREQ(iio_device_get_id(phy), "iio:device1");
  EXPECT_EQ(iio_context_find_device(context, "iio:device1"), phy);
  EXPECT_EQ(iio_context_find_device(context, "ad9364-phy"), nullptr);
  EXPECT_EQ(iio_context_get_devices_count(context), 8u);

  iio_channel* tx_lo = iio_device_find_channel(phy, "TX_LO", true);
  ASSERT_NE(tx_lo, nullptr);
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage1", true), tx_lo);
  EXPECT_STREQ(iio_channel_get_id(tx_lo), "altvoltage1");
  EXPECT_STREQ(iio_channel_get_name(tx_lo), "TX_LO");
  // The id exists, but as an output. Asking for an input must fail and not fall back to the other
  // direction.
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage1", false), nullptr);

  iio_channel* rx = iio_device_find_channel(phy, "voltage0", false);
  iio_channel* tx = iio_device_find_channel(phy, "voltage0", true);
  ASSERT_NE(rx, nullptr);
  ASSERT_NE(tx, nullptr);
  // The id voltage0 is used twice on this device, once per direction, so an id alone does not
  // identify a channel.
  EXPECT_NE(rx, tx);
  EXPECT_FALSE(iio_channel_is_output(rx));
  EXPECT_TRUE(iio_channel_is_output(tx));
  // A channel without a name reports null, not an empty string or its id.
  EXPECT_EQ(iio_channel_get_name(rx), nullptr);

  iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
  ASSERT_NE(dds, nullptr);
  EXPECT_NE(iio_device_find_channel(dds, "altvoltage3", true), nullptr);
  // On this device voltage0 is an output, and on the lpc device below voltage1 is an input; each
  // is looked up in the wrong direction as well.
  EXPECT_EQ(iio_device_find_channel(dds, "voltage0", false), nullptr);
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  ASSERT_NE(lpc, nullptr);
  EXPECT_NE(iio_device_find_channel(lpc, "voltage1", false), nullptr);
  EXPECT_EQ(iio_device_find_channel(lpc, "voltage1", true), nullptr);
}

TEST_F(AttributeCalls, UriContextIsLocalOnly) {
  iio_context* local = iio_create_context_from_uri("local:");
  ASSERT_NE(local, nullptr);
  // This context was made by the test itself and not through open_context, so the test destroys
  // it.
  iio_context_destroy(local);
  // Cleared first so that an ENOSYS left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(iio_create_context_from_uri("ip:192.168.2.1"), nullptr);
  EXPECT_EQ(errno, ENOSYS);
}

TEST_F(AttributeCalls, WritesReturnLibiioCounts) {
  open_context();
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  iio_channel* lo = channel("ad9361-phy", "altvoltage1", true);
  // Text writes count the terminator: "B" is 1 + 1 = 2, and "-20.5" below is 5 + 1 = 6.
  EXPECT_EQ(iio_channel_attr_write(tx, "rf_port_select", "B"), 2);
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-20.5"), 6);
  // Reading this attribute gives text with the unit, but writing the unit back is refused.
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-20.5 dB"), -EINVAL);
  // The transmit channel has no gain_control_mode; the receive channel of the same id does, as the
  // state file test uses it.
  EXPECT_EQ(iio_channel_attr_write(tx, "gain_control_mode", "manual"), -ENOENT);
  // Integer writes return 0 on success, unlike the text form with its byte count.
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", 915000000), 0);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", -1), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(channel("cf-ad9361-dds-core-lpc", "altvoltage0", true), "nonsense", 1),
            -ENOENT);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(lo, "frequency", &hz), 0);
  // Also shows that the refused -1 left the earlier 915 MHz in place.
  EXPECT_EQ(hz, 915000000);
  // A null name (libiio's "all attributes" form) is refused, not followed.
  char text[64];
  EXPECT_EQ(iio_channel_attr_read(lo, nullptr, text, sizeof text), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write(lo, nullptr, "1"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_read_longlong(lo, nullptr, &hz), -EINVAL);
}

// Two threads write (t = 0 and 2) while two read (t = 1 and 3), all over the same five attributes,
// so reads and writes of one value overlap.
TEST_F(AttributeCalls, ThreadsShareTheValuesSafely) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_NE(phy, nullptr);
  // Debug attributes without a rule keep what is written.
  std::vector<const char*> attrs;
  for (unsigned i = 0; i < iio_device_get_debug_attrs_count(phy) && attrs.size() < 5; ++i)
    if (std::strcmp(iio_device_get_debug_attr(phy, i), "direct_reg_access") != 0)
      attrs.push_back(iio_device_get_debug_attr(phy, i));
  // The count matters later: the index modulo 5 decides which attribute receives the last write.
  ASSERT_EQ(attrs.size(), 5u);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the threads run; the rest is
  // shared by reference and outlives them through the join.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread reads into its own buffer, so the attribute values are the contended data.
      char text[256];
      for (int i = 0; i < 2000; ++i) {
        const char* attr = attrs[static_cast<size_t>(i) % attrs.size()];
        // Values longer than a short string, so that each write allocates.
        if (t % 2 == 0) iio_device_debug_attr_write(phy, attr, (std::string(40, '7') + std::to_string(i)).c_str());
        else iio_device_debug_attr_read(phy, attr, text, sizeof text);
      }
    });
  for (auto& thread : threads) thread.join();
  char text[256];
  // The last pass is i = 1999, and 1999 % 5 = 4, so attrs[4] ends with that value whichever writer
  // finishes last: 40 + 4 characters + terminator = 45.
  EXPECT_EQ(iio_device_debug_attr_read(phy, attrs[4], text, sizeof text), 45);  // 40 digits and "1999"
}

TEST_F(AttributeCalls, ReadsReturnTheLengthWithTerminatorOrEfbig) {
  open_context();
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  char text[32];
  // Filled with a non-zero byte so that the string comparison passes only if the call wrote the
  // terminator itself.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), 14);
  EXPECT_STREQ(text, "-10.000000 dB");
  // Room for the text, the sysfs file's newline and the terminator.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 15), 14);
  // 13 characters, the newline and the terminator need 15 bytes. A 14-byte buffer fails although
  // the count returned on success is 14.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 14), -EFBIG);
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 0), -EFBIG);
  EXPECT_EQ(iio_channel_attr_read(tx, "frequency", text, sizeof text), -ENOENT);

  // The expected value 7 in the failing rows is the preset from the loop below: a failed read must
  // leave the caller's variable untouched.
  const struct {
    const char* attr;
    int result;
    long long value;
  } longlong_cases[] = {
      {"hardwaregain", 0, -10}, {"sampling_frequency", 0, 30720000}, {"rf_port_select", -EINVAL, 7},
      {"gain_control_mode", -ENOENT, 7},
  };
  for (const auto& c : longlong_cases) {
    long long value = 7;
    EXPECT_EQ(iio_channel_attr_read_longlong(tx, c.attr, &value), c.result) << c.attr;
    EXPECT_EQ(value, c.value) << c.attr;
  }
  long long gain = 0;
  // The receive channel with the same id holds its own gain, 71 against -10 on the transmit side.
  ASSERT_EQ(iio_channel_attr_read_longlong(channel("ad9361-phy", "voltage0", false), "hardwaregain", &gain), 0);
  EXPECT_EQ(gain, 71);
}

// Written through the input channel and read through the output one: both directions show a single
// sampling rate.
TEST_F(AttributeCalls, SamplingClockIsSharedThroughTheCalls) {
  open_context();
  ASSERT_EQ(iio_channel_attr_write_longlong(channel("ad9361-phy", "voltage0", false), "sampling_frequency", 2500000),
            0);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(channel("ad9361-phy", "voltage0", true), "sampling_frequency", &hz), 0);
  EXPECT_EQ(hz, 2500000);
}

TEST_F(AttributeCalls, FaultsHideRefuseAndFail) {
  set("IIOSIM_FAULTS",
      "no-device=cf-ad9361-lpc,no-channel=ad9361-phy/altvoltage0/out,"
      "refuse=ad9361-phy/voltage0/out/rf_port_select,refuse=ad9361-phy/altvoltage1/out/frequency:16,"
      "read-fail=ad9361-phy/voltage0/out/hardwaregain:5,sample-size-fail");
  // The context is opened after the faults are set, because the settings are read when a context
  // is created.
  open_context();
  EXPECT_EQ(iio_context_find_device(context, "cf-ad9361-lpc"), nullptr);
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage0", true), nullptr);
  // The fault names the channel by its id, and a lookup by name must not find it either.
  EXPECT_EQ(iio_device_find_channel(phy, "RX_LO", true), nullptr);

  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  iio_channel* tx_lo = channel("ad9361-phy", "altvoltage1", true);
  // A refuse fault without a number answers -EINVAL; the next one carries :16, which is EBUSY on
  // Linux.
  EXPECT_EQ(iio_channel_attr_write(tx, "rf_port_select", "A"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(tx_lo, "frequency", 2400000000), -EBUSY);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(tx_lo, "frequency", &hz), 0);
  EXPECT_EQ(hz, 2450000000);  // a refused write changes nothing
  char text[32];
  // The number after the colon is the errno, here 5 for EIO. The text and integer reads report the
  // same one.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), -EIO);
  EXPECT_EQ(iio_channel_attr_read_longlong(tx, "hardwaregain", &hz), -EIO);
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-5"), 3);  // only reads fail

  iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
  // A channel is enabled first, so an empty selection cannot be the cause of the error.
  iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
  EXPECT_EQ(iio_device_get_sample_size(dds), -EINVAL);
}

TEST_F(AttributeCalls, ContextFailsOnNoContextFaultAndOnBadSettings) {
  set("IIOSIM_FAULTS", "no-context");
  errno = 0;
  EXPECT_EQ(iio_create_local_context(), nullptr);
  // ENOENT marks the simulated missing context, while unusable settings in the cases below give
  // EINVAL.
  EXPECT_EQ(errno, ENOENT);

  const struct {
    const char* variable;
    const char* value;
    const char* message;
  } cases[] = {
      {"IIOSIM_FAULTS", "no-contxt", "iiosim: IIOSIM_FAULTS: unknown fault in \"no-contxt\"\n"},
      {"IIOSIM_CAPTURE_MAX", "16M", "iiosim: IIOSIM_CAPTURE_MAX: \"16M\" is not a sample count\n"},
  };
  for (const auto& c : cases) {
    // The framework runs SetUp once per test, so the loop calls it by hand to prepare the fixture
    // again for each case.
    SetUp();
    set(c.variable, c.value);
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(iio_create_local_context(), nullptr) << c.value;
    EXPECT_EQ(errno, EINVAL) << c.value;
    // The whole captured text is compared, so an additional line on stderr would fail the case
    // too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST_F(AttributeCalls, StateFileCarriesValuesToTheNextContext) {
  const std::string state = dir / "board.state";
  set("IIOSIM_STATE", state);
  open_context();
  // The mode goes first because the AD9361 takes a receive gain set by hand in manual mode. The
  // count is 6 characters + terminator = 7.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", false), "gain_control_mode", "manual"), 7);
  ASSERT_EQ(iio_channel_attr_write_longlong(channel("ad9361-phy", "voltage0", false), "hardwaregain", 25), 0);
  // Accepted although far too small: the read in the next context shows that 1 was raised to
  // 200000.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", "1"), 2);
  // Read while the context is still open, which shows that the values reach the file without
  // waiting for the context to be destroyed.
  const std::string saved = read_file(state);
  EXPECT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "hardwaregain", "3"), -EINVAL);
  EXPECT_EQ(read_file(state), saved);  // a refused write leaves the file alone

  // A second context stands in for the next program run; what it reads can only have come through
  // the file.
  open_context();
  char text[32];
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", false), "hardwaregain", text, sizeof text), 0);
  EXPECT_STREQ(text, "25.000000 dB");
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
  EXPECT_STREQ(text, "200000");

  // Without the variable every context starts from power-on values.
  set("IIOSIM_STATE", nullptr);
  open_context();
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
  EXPECT_STREQ(text, "18000000");
}

// A write takes one newline off its end; what is left, newlines too,
// reads back the same in the next context.
TEST_F(AttributeCalls, StateFileKeepsValuesEndingInNewlines) {
  const std::string state = dir / "board.state";
  set("IIOSIM_STATE", state);
  const char* attr = "adi,frequency-division-duplex-mode-enable";
  // The third value puts a backslash before a newline, to check that the two stay distinct in the
  // line-based file. The last one loses its single newline and is left as "1".
  for (const std::string written : {"1\n\n", "1\n\n\n", "1\\\n\n", "1\n"}) {
    open_context();
    iio_device* phy = iio_context_find_device(context, "ad9361-phy");
    // The raw form sends no terminator, so the count equals the string size: 3 for "1\n\n".
    ASSERT_EQ(iio_device_debug_attr_write_raw(phy, attr, written.data(), written.size()),
              static_cast<ssize_t>(written.size()));
    char before[32], after[32];
    // The value as the first context reads it is the reference, so the comparison covers the trip
    // through the file and not the newline removed on writing.
    ASSERT_GT(iio_device_debug_attr_read(phy, attr, before, sizeof before), 0);
    open_context();
    // Looked up again, since the earlier pointer belongs to the context that was replaced.
    phy = iio_context_find_device(context, "ad9361-phy");
    ASSERT_GT(iio_device_debug_attr_read(phy, attr, after, sizeof after), 0);
    EXPECT_STREQ(after, before) << written;
  }
}

TEST_F(AttributeCalls, DamagedStateFileIsReportedAndPowerOnValuesUsed) {
  const std::string state = dir / "board.state";
  // The first line is valid and the second lacks its '='. The valid bandwidth of 1000000 must not
  // be applied either, which the last check proves by reading 18000000.
  write_file(state, "ad9361-phy/voltage0/out/rf_bandwidth=1000000\nad9361-phy/voltage0/out/rf_bandwidth\n");
  set("IIOSIM_STATE", state);
  ::testing::internal::CaptureStderr();
  // Opened between the start and end of the capture, because the damage is reported while the
  // context is created. Opening still succeeds, unlike with a bad setting.
  open_context();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "iiosim: IIOSIM_STATE: \"" + state +
                "\" is damaged (line 2: no '=' in \"ad9361-phy/voltage0/out/rf_bandwidth\"); starting from power-on "
                "values\n");
  char text[32];
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
  EXPECT_STREQ(text, "18000000");
}

}  // namespace
}  // namespace iiosim::testing
