// SPDX-License-Identifier: GPL-2.0-or-later
// Lookups, attribute access and faults through the libiio calls, with
// libiio's return conventions.
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/state_file.h"
#include "memory_limit_test_support.h"
#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

using AttributeCalls = SimTest;

// Matches are checked by pointer, so a lookup by name and one by id must give the very same
// object, not two equal ones.
TEST_F(AttributeCalls, LookupsMatchIdOrNameAndDirection) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_NE(phy, nullptr);
  EXPECT_STREQ(iio_device_get_name(phy), "ad9361-phy");
  EXPECT_STREQ(iio_device_get_id(phy), "iio:device1");
  EXPECT_EQ(iio_context_find_device(context, "iio:device1"), phy);
  EXPECT_EQ(iio_context_find_device(context, "ad9364-phy"), nullptr);
  EXPECT_EQ(iio_context_get_devices_count(context), 8u);

  // TX_LO is the name and altvoltage1 the id of one channel; either key works, and get_id and
  // get_name tell them apart again.
  iio_channel* tx_lo = iio_device_find_channel(phy, "TX_LO", true);
  ASSERT_NE(tx_lo, nullptr);
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage1", true), tx_lo);
  EXPECT_STREQ(iio_channel_get_id(tx_lo), "altvoltage1");
  EXPECT_STREQ(iio_channel_get_name(tx_lo), "TX_LO");
  // The direction is part of the key. altvoltage1 is an output, so asking for it as an input finds
  // nothing rather than falling back to the output.
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage1", false), nullptr);

  // The id voltage0 belongs to two channels, one for each direction. An id alone therefore does
  // not identify a channel, and the two results must differ.
  iio_channel* rx = iio_device_find_channel(phy, "voltage0", false);
  iio_channel* tx = iio_device_find_channel(phy, "voltage0", true);
  ASSERT_NE(rx, nullptr);
  ASSERT_NE(tx, nullptr);
  EXPECT_NE(rx, tx);
  EXPECT_FALSE(iio_channel_is_output(rx));
  EXPECT_TRUE(iio_channel_is_output(tx));
  // A channel without a name gives null here, not its id, so callers must be ready for a null
  // name.
  EXPECT_EQ(iio_channel_get_name(rx), nullptr);

  iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
  ASSERT_NE(dds, nullptr);
  EXPECT_NE(iio_device_find_channel(dds, "altvoltage3", true), nullptr);
  EXPECT_EQ(iio_device_find_channel(dds, "voltage0", false), nullptr);
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  ASSERT_NE(lpc, nullptr);
  EXPECT_NE(iio_device_find_channel(lpc, "voltage1", false), nullptr);
  EXPECT_EQ(iio_device_find_channel(lpc, "voltage1", true), nullptr);
}

TEST_F(AttributeCalls, UriContextIsLocalOnly) {
  iio_context* local = iio_create_context_from_uri("local:");
  ASSERT_NE(local, nullptr);
  iio_context_destroy(local);
  // errno is cleared first, so that a value left by an earlier call cannot pass for the one this
  // call sets.
  errno = 0;
  EXPECT_EQ(iio_create_context_from_uri("ip:192.168.2.1"), nullptr);
  EXPECT_EQ(errno, ENOSYS);
}

TEST_F(AttributeCalls, WritesReturnLibiioCounts) {
  open_context();
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  iio_channel* lo = channel("ad9361-phy", "altvoltage1", true);
  // A text write returns the bytes sent with the terminator: "B" gives 1 + 1 = 2, and "-20.5"
  // gives 5 + 1 = 6.
  EXPECT_EQ(iio_channel_attr_write(tx, "rf_port_select", "B"), 2);
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-20.5"), 6);
  // The unit is refused on a write although reads of the gain show it, so a value read back cannot
  // be written again unchanged.
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-20.5 dB"), -EINVAL);
  // gain_control_mode exists on the input voltage0 but not on this output, so the answer is
  // -ENOENT for a missing attribute, not -EINVAL for a bad value.
  EXPECT_EQ(iio_channel_attr_write(tx, "gain_control_mode", "manual"), -ENOENT);
  // The typed write returns 0 on success, unlike the text write above with its byte count.
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", 915000000), 0);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, "frequency", -1), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(channel("cf-ad9361-dds-core-lpc", "altvoltage0", true), "nonsense", 1),
            -ENOENT);
  long long hz = 0;
  // The refused -1 came after the good write, so reading 915000000 also shows that a refusal
  // leaves the value alone.
  ASSERT_EQ(iio_channel_attr_read_longlong(lo, "frequency", &hz), 0);
  EXPECT_EQ(hz, 915000000);
  // A null name is the block of all attributes (below): a text is no such
  // block, and the typed calls have no block form.
  EXPECT_EQ(iio_channel_attr_write(lo, nullptr, "1"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_read_longlong(lo, nullptr, &hz), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(lo, nullptr, 1), -EINVAL);
}

// libiio's block of all attributes: per attribute a big-endian length,
// then the value and its terminator padded to 4 bytes; an error as a
// negative length with nothing after it.
TEST_F(AttributeCalls, NullNameReadsAndWritesTheBlockOfAllAttributes) {
  set("IIOSIM_FAULTS", "read-fail=xadc/temp0/in/raw:5");
  // The fault is set before the context is opened because creating a context is what reads the
  // settings; the test of bad settings further down expects creation itself to fail.
  open_context();
  iio_channel* temp = channel("xadc", "temp0", false);  // offset, raw, scale
  char block[64];
  // Filling with 'x' makes any padding byte that the read leaves unwritten differ from the
  // expected zero.
  std::memset(block, 'x', sizeof block);
  // The 36 bytes by attribute: offset "-2219" is 5 + 1 = 6 long, padded to 8, with its length 12
  // bytes; raw fails with error 5, so it is only the length -5 (ff ff ff fb), 4 bytes; scale has
  // 13 characters + 1 = 14 (0x0e), padded to 16, with its length 20. The literal is split after
  // \x0e because the hex escape would otherwise take in the digits 123 that follow.
  const char expected[] = "\0\0\0\x06-2219\0\0\0" "\xff\xff\xff\xfb" "\0\0\0\x0e" "123.040771484\0\0\0";
  ASSERT_EQ(iio_channel_attr_read(temp, nullptr, block, sizeof block), 36);
  // Both strings are built with an explicit length, as the block is full of zero bytes that would
  // end a C string at once.
  EXPECT_EQ(std::string(block, 36), std::string(expected, 36));
  // No room for the whole block: what does not fit reads -EFBIG.
  ASSERT_EQ(iio_channel_attr_read(temp, nullptr, block, 20), 20);
  // Of the 20 bytes offset takes 12 and the error of raw 4. The last 4 hold only a length, so
  // scale becomes -27, which is ff ff ff e5, and the call still returns 20 instead of failing.
  EXPECT_EQ(std::string(block + 12, 4), std::string("\xff\xff\xff\xfb", 4));
  EXPECT_EQ(std::string(block + 16, 4), std::string("\xff\xff\xff\xe5", 4));  // -EFBIG

  iio_channel* tone = channel("cf-ad9361-dds-core-lpc", "altvoltage0", true);  // frequency phase raw sampling_frequency scale
  ASSERT_EQ(iio_channel_get_attrs_count(tone), 5u);
  // One entry for each of the five attributes, in their order: frequency "99" with length 3, phase
  // with length -1, raw with length 0, sampling_frequency "5" sent with length 1 and no
  // terminator, scale with length 0. Lengths of zero or less have no value bytes after them, which
  // gives 7 groups of 4, or 28 bytes.
  const std::string write = std::string("\0\0\0\x03", 4) + std::string("99\0\0", 4) + std::string("\xff\xff\xff\xff", 4) +
                            std::string("\0\0\0\0", 4) + std::string("\0\0\0\x01", 4) + std::string("5\0\0\0", 4) +
                            std::string("\0\0\0\0", 4);
  // The lengths tried are 24, which drops the entry of scale, 22, which ends halfway through the
  // padded "5", and 32, which leaves 4 bytes after the last entry.
  const struct {
    size_t length;
    ssize_t result;
  } shapes[] = {
      {write.size() - 4, -EINVAL},  // an attribute's entry missing
      {write.size() - 6, -EINVAL},  // cut inside one
      {write.size() + 4, -EINVAL},  // bytes left over
  };
  // The copy is larger than the block, so that the case of 32 bytes reads zeros inside the array
  // and not past the end of the string.
  char padded_write[64] = {};
  std::memcpy(padded_write, write.data(), write.size());
  char text[32], before[32];
  // The frequency is kept from before the malformed blocks. Each of them starts with a well-formed
  // "99", so a writer that applied entries while still parsing would change it.
  ASSERT_GT(iio_channel_attr_read(tone, "frequency", before, sizeof before), 0);
  for (const auto& shape : shapes)
    EXPECT_EQ(iio_channel_attr_write_raw(tone, nullptr, padded_write, shape.length), shape.result) << shape.length;
  ASSERT_GT(iio_channel_attr_read(tone, "frequency", text, sizeof text), 0);
  EXPECT_STREQ(text, before);  // a malformed block writes nothing
  // The result is the size of the whole block even though one entry in it is refused; a caller
  // learns of such a refusal only by reading the value back.
  EXPECT_EQ(iio_channel_attr_write_raw(tone, nullptr, write.data(), write.size()), static_cast<ssize_t>(write.size()));
  ASSERT_GT(iio_channel_attr_read(tone, "frequency", text, sizeof text), 0);
  EXPECT_STREQ(text, "99");
  ASSERT_GT(iio_channel_attr_read(tone, "sampling_frequency", text, sizeof text), 0);
  EXPECT_STREQ(text, "30720000");  // refused by its rule, and the block still taken
}

TEST_F(AttributeCalls, AllCallsSeeEveryReadableValueAndWriteTheirOwn) {
  set("IIOSIM_FAULTS", "read-fail=ad9361-phy/voltage0/out/rf_port_select");
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  // Loopback is set away from its earlier state so that the list of debug values can be searched
  // for a value known to come from a write.
  ASSERT_EQ(iio_device_debug_attr_write(phy, "loopback", "1"), 2);

  using seen = std::vector<std::pair<std::string, std::string>>;
  // Each value as the single read gives it, in the owner's order, the
  // unreadable ones left out.
  auto one_by_one = [](unsigned count, auto name_at, auto read) {
    seen values;
    // Expected lists come from single reads, so the test holds no copy of the tables. A read that
    // returns an error adds nothing, which is how the attribute with the fault drops out.
    for (unsigned i = 0; i < count; ++i) {
      char text[8192];
      if (read(name_at(i), text, sizeof text) > 0) values.emplace_back(name_at(i), text);
    }
    return values;
  };
  // The generic first parameter lets one lambda serve as the callback for channels and for
  // devices. It captures nothing, as a C function pointer requires, and reaches its list through
  // the user pointer. The length it is given counts the terminator, and returning 0 asks for the
  // next attribute.
  const auto collect = [](auto*, const char* attr, const char* value, size_t len, void* d) {
    EXPECT_EQ(std::strlen(value) + 1, len) << attr;
    static_cast<seen*>(d)->emplace_back(attr, value);
    return 0;
  };
  seen channel_values, device_values, debug_values, buffer_values;
  ASSERT_EQ(iio_channel_attr_read_all(tx, collect, &channel_values), 0);
  EXPECT_EQ(channel_values,
            one_by_one(
                iio_channel_get_attrs_count(tx), [&](unsigned i) { return iio_channel_get_attr(tx, i); },
                [&](const char* a, char* t, size_t n) { return iio_channel_attr_read(tx, a, t, n); }));
  // One entry fewer than the attribute count shows that only the failing attribute was skipped and
  // that the read went on after it.
  EXPECT_EQ(channel_values.size() + 1, iio_channel_get_attrs_count(tx));  // without rf_port_select
  ASSERT_EQ(iio_device_attr_read_all(phy, collect, &device_values), 0);
  EXPECT_EQ(device_values,
            one_by_one(
                iio_device_get_attrs_count(phy), [&](unsigned i) { return iio_device_get_attr(phy, i); },
                [&](const char* a, char* t, size_t n) { return iio_device_attr_read(phy, a, t, n); }));
  ASSERT_EQ(iio_device_debug_attr_read_all(phy, collect, &debug_values), 0);
  EXPECT_EQ(debug_values,
            one_by_one(
                iio_device_get_debug_attrs_count(phy), [&](unsigned i) { return iio_device_get_debug_attr(phy, i); },
                [&](const char* a, char* t, size_t n) { return iio_device_debug_attr_read(phy, a, t, n); }));
  EXPECT_NE(std::find(debug_values.begin(), debug_values.end(), seen::value_type("loopback", "1")),
            debug_values.end());
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  ASSERT_EQ(iio_device_buffer_attr_read_all(lpc, collect, &buffer_values), 0);
  EXPECT_EQ(buffer_values, (seen{{"data_available", "0"}, {"length_align_bytes", "8"}, {"watermark", "2048"}}));

  // A stopping callback ends the read with its result.
  EXPECT_EQ(iio_channel_attr_read_all(tx, [](iio_channel*, const char*, const char*, size_t, void*) { return -7; },
                                      nullptr),
            -7);

  // Writes: the callback's values, of odd lengths, go to their attributes;
  // 0 leaves one alone.
  const auto values = [](iio_channel*, const char* attr, void* buf, size_t len, void*) -> ssize_t {
    // The callback is asked about each attribute in turn and picks by name. Its return value is
    // the length to send with the terminator: 2 for "B" and 7 for "-20.25", neither a multiple of
    // 4, so both entries need padding.
    const std::string name = attr;
    const char* value = name == "rf_port_select" ? "B" : name == "hardwaregain" ? "-20.25" : nullptr;
    if (value == nullptr) return 0;
    // The buffer offered must have room for more than a page, so that a callback can fill a whole
    // page.
    EXPECT_GT(len, 4096u);
    std::memcpy(buf, value, std::strlen(value) + 1);
    return static_cast<ssize_t>(std::strlen(value) + 1);
  };
  ASSERT_EQ(iio_channel_attr_write_all(tx, values, nullptr), 0);
  char text[32];
  ASSERT_GT(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), 0);
  // The gain goes in as "-20.25" and reads back in the driver's form, with six decimals and the
  // unit.
  EXPECT_STREQ(text, "-20.250000 dB");
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", false), "rf_port_select", text, sizeof text), 0);
  EXPECT_STREQ(text, "A_BALANCED");  // the input's own value untouched
  // A failing callback: its error, and nothing written.
  const auto failing = [](iio_channel*, const char* attr, void* buf, size_t, void*) -> ssize_t {
    // Attributes asked about before rf_bandwidth are given "-30" and its terminator, 4 bytes. No
    // value may go out until the last callback has answered, or an error in the middle would leave
    // some attributes changed.
    if (std::strcmp(attr, "rf_bandwidth") == 0) return -EIO;
    std::memcpy(buf, "-30", 4);
    return 4;
  };
  EXPECT_EQ(iio_channel_attr_write_all(tx, failing, nullptr), -EIO);
  ASSERT_GT(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), 0);
  EXPECT_STREQ(text, "-20.250000 dB");
  ASSERT_EQ(iio_device_debug_attr_write_all(
                phy,
                [](iio_device*, const char* attr, void* buf, size_t, void*) -> ssize_t {
                  // Only loopback is written; for the other debug attributes the 0 means no value
                  // to send.
                  if (std::strcmp(attr, "loopback") != 0) return 0;
                  std::memcpy(buf, "2", 2);
                  return 2;
                },
                nullptr),
            0);
  ASSERT_EQ(iio_device_debug_attr_read(phy, "loopback", text, sizeof text), 2);
  EXPECT_STREQ(text, "2");
}

// Out of memory inside an attribute call: the call's -ENOMEM, never an
// exception thrown into the C caller.
TEST_F(AttributeCalls, AllocationFailureIsTheCallsEnomem) {
  constexpr size_t headroom = 256 << 10;  // less than the block of all attributes
  // Large blocks straight from the system (ctest runs each test in a fresh
  // process; after other tests the freed heap may serve them instead).
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  // Memory freed earlier goes back to the system, so that it cannot serve the allocations that are
  // meant to fail.
  malloc_trim(0);
  if (!memory_limit_holds(headroom)) GTEST_SKIP() << "no address-space limit here";
  // The context and both handles are made before the limit is set, because they need memory
  // themselves; only the two calls under test run short.
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  // The limit is set in the child process of the exit test and ends with it, so later tests keep
  // their memory. The child exits with 0 only if both calls return -ENOMEM, and the first must set
  // errno as well.
  EXPECT_EXIT(
      {
        limit_memory(headroom);
        const auto none = [](iio_device*, const char*, const char*, size_t, void*) { return 0; };
        const auto nothing = [](iio_channel*, const char*, void*, size_t, void*) -> ssize_t { return 0; };
        errno = 0;
        const bool device = iio_device_debug_attr_read_all(phy, none, nullptr) == -ENOMEM && errno == ENOMEM;
        const bool chn = iio_channel_attr_write_all(tx, nothing, nullptr) == -ENOMEM;
        _exit(device && chn ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AttributeCalls, ThreadsShareTheValuesSafely) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  ASSERT_NE(phy, nullptr);
  // Debug attributes without a rule keep what is written.
  std::vector<const char*> attrs;
  // The first five debug attributes are taken, leaving out direct_reg_access, which follows
  // register rules and does not give back the text written.
  for (unsigned i = 0; i < iio_device_get_debug_attrs_count(phy) && attrs.size() < 5; ++i)
    if (std::strcmp(iio_device_get_debug_attr(phy, i), "direct_reg_access") != 0)
      attrs.push_back(iio_device_get_debug_attr(phy, i));
  ASSERT_EQ(attrs.size(), 5u);
  std::vector<std::thread> threads;
  // Threads 0 and 2 write and threads 1 and 3 read the same five attributes. Results inside the
  // threads are not compared, since a reader may meet the value of either writer.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      char text[256];
      for (int i = 0; i < 2000; ++i) {
        const char* attr = attrs[static_cast<size_t>(i) % attrs.size()];
        // Values longer than a short string, so that each write allocates.
        if (t % 2 == 0) iio_device_debug_attr_write(phy, attr, (std::string(40, '7') + std::to_string(i)).c_str());
        else iio_device_debug_attr_read(phy, attr, text, sizeof text);
      }
    });
  // All threads must be joined before the last read, which relies on both writers having finished.
  for (auto& thread : threads) thread.join();
  char text[256];
  // Each writer ends with i = 1999, and 1999 % 5 = 4, so its last write to attrs[4] is 40 sevens
  // and "1999". Whichever writer comes last, the text is the same: 44 characters and the
  // terminator make 45.
  EXPECT_EQ(iio_device_debug_attr_read(phy, attrs[4], text, sizeof text), 45);  // 40 digits and "1999"
}

TEST_F(AttributeCalls, ReadsReturnTheLengthWithTerminatorOrEfbig) {
  open_context();
  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  char text[32];
  std::memset(text, 'x', sizeof text);
  // The text "-10.000000 dB" has 13 characters, so the result is 14 with the terminator.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), 14);
  EXPECT_STREQ(text, "-10.000000 dB");
  // Room for the text, the sysfs file's newline and the terminator.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 15), 14);
  // A buffer of 14 would hold the text and its terminator, yet it is refused, because the newline
  // needs a place while reading: 13 + 1 + 1 = 15.
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 14), -EFBIG);
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, 0), -EFBIG);
  EXPECT_EQ(iio_channel_attr_read(tx, "frequency", text, sizeof text), -ENOENT);

  // The 7 in the failing cases is the value the variable holds before the call, so those rows
  // demand that a failed read leaves the caller's number untouched.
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
    // The number is taken from the front of the text: "-10.000000 dB" gives -10 and the rest is
    // ignored. A text that starts with no number, such as a port name, gives -EINVAL.
    EXPECT_EQ(iio_channel_attr_read_longlong(tx, c.attr, &value), c.result) << c.attr;
    EXPECT_EQ(value, c.value) << c.attr;
  }
  long long gain = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(channel("ad9361-phy", "voltage0", false), "hardwaregain", &gain), 0);
  EXPECT_EQ(gain, 71);
}

TEST_F(AttributeCalls, SamplingClockIsSharedThroughTheCalls) {
  // The rate is written on the receive channel and read on the transmit channel; both directions
  // run from one clock, so a change on one side must show on the other.
  open_context();
  ASSERT_EQ(iio_channel_attr_write_longlong(channel("ad9361-phy", "voltage0", false), "sampling_frequency", 2500000),
            0);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(channel("ad9361-phy", "voltage0", true), "sampling_frequency", &hz), 0);
  EXPECT_EQ(hz, 2500000);
}

// Faults are a comma-separated list. A number after the colon is the errno to return, so :16 gives
// -EBUSY and :5 gives -EIO, while a refusal without a number gives -EINVAL.
TEST_F(AttributeCalls, FaultsHideRefuseAndFail) {
  set("IIOSIM_FAULTS",
      "no-device=cf-ad9361-lpc,no-channel=ad9361-phy/altvoltage0/out,"
      "refuse=ad9361-phy/voltage0/out/rf_port_select,refuse=ad9361-phy/altvoltage1/out/frequency:16,"
      "read-fail=ad9361-phy/voltage0/out/hardwaregain:5,sample-size-fail");
  open_context();
  EXPECT_EQ(iio_context_find_device(context, "cf-ad9361-lpc"), nullptr);
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  EXPECT_EQ(iio_device_find_channel(phy, "altvoltage0", true), nullptr);
  // A hidden channel must be gone under its name as well as under its id, or a caller that looks
  // for RX_LO would still reach it.
  EXPECT_EQ(iio_device_find_channel(phy, "RX_LO", true), nullptr);

  iio_channel* tx = channel("ad9361-phy", "voltage0", true);
  iio_channel* tx_lo = channel("ad9361-phy", "altvoltage1", true);
  EXPECT_EQ(iio_channel_attr_write(tx, "rf_port_select", "A"), -EINVAL);
  EXPECT_EQ(iio_channel_attr_write_longlong(tx_lo, "frequency", 2400000000), -EBUSY);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(tx_lo, "frequency", &hz), 0);
  EXPECT_EQ(hz, 2450000000);  // a refused write changes nothing
  char text[32];
  EXPECT_EQ(iio_channel_attr_read(tx, "hardwaregain", text, sizeof text), -EIO);
  EXPECT_EQ(iio_channel_attr_read_longlong(tx, "hardwaregain", &hz), -EIO);
  EXPECT_EQ(iio_channel_attr_write(tx, "hardwaregain", "-5"), 3);  // only reads fail

  iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
  // A channel is enabled first, so that the size asked for is a real one and the error comes from
  // the fault.
  iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
  EXPECT_EQ(iio_device_get_sample_size(dds), -EINVAL);
}

TEST_F(AttributeCalls, ContextFailsOnNoContextFaultAndOnBadSettings) {
  set("IIOSIM_FAULTS", "no-context");
  // Clearing errno matters here because a null context carries no reason of its own: ENOENT stands
  // for no context to be found, and EINVAL below for a setting that cannot be understood.
  errno = 0;
  EXPECT_EQ(iio_create_local_context(), nullptr);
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
    // SetUp runs again so that each case starts without the settings of the one before. The second
    // case expects a message about IIOSIM_CAPTURE_MAX alone, which a leftover bad fault would
    // spoil.
    SetUp();
    set(c.variable, c.value);
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(iio_create_local_context(), nullptr) << c.value;
    EXPECT_EQ(errno, EINVAL) << c.value;
    // The whole of stderr is compared, so the message must come exactly once and with nothing
    // beside it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST_F(AttributeCalls, StateFileCarriesValuesToTheNextContext) {
  const std::string state = dir / "board.state";
  set("IIOSIM_STATE", state);
  open_context();
  // The mode goes first, since a receive gain can be set only under manual gain control. "manual"
  // returns 6 + 1 = 7.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", false), "gain_control_mode", "manual"), 7);
  ASSERT_EQ(iio_channel_attr_write_longlong(channel("ad9361-phy", "voltage0", false), "hardwaregain", 25), 0);
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", "1"), 2);
  // The file is read while the context is still open, so a value has to be saved by the time its
  // write returns, not when the context is destroyed.
  const std::string saved = read_file(state);
  EXPECT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "hardwaregain", "3"), -EINVAL);
  EXPECT_EQ(read_file(state), saved);  // a refused write leaves the file alone

  // The new context is given nothing but the state file, so the values read below must have come
  // through it.
  open_context();
  char text[32];
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", false), "hardwaregain", text, sizeof text), 0);
  EXPECT_STREQ(text, "25.000000 dB");
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
  // The bandwidth was written as "1", which is accepted and raised to the lowest value the driver
  // gives, and that is what the next context shows.
  EXPECT_STREQ(text, "200000");

  // Without the variable every context starts from power-on values.
  set("IIOSIM_STATE", nullptr);
  open_context();
  ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
  EXPECT_STREQ(text, "18000000");
}

// A sysfs file takes one page a write; the terminator that
// iio_*_attr_write sends counts, as it goes into the same write.
TEST_F(AttributeCalls, WritesLongerThanAPageAreRefused) {
  open_context();
  iio_device* phy = iio_context_find_device(context, "ad9361-phy");
  iio_channel* tone = channel("cf-ad9361-dds-core-lpc", "altvoltage0", true);
  const std::string page(4096, '7');
  // A raw write sends just the bytes it is given, so 4096 of them fill the page exactly and are
  // taken.
  EXPECT_EQ(iio_channel_attr_write_raw(tone, "frequency", page.data(), page.size()), 4096);
  EXPECT_EQ(iio_channel_attr_write_raw(tone, "frequency", (page + "7").data(), 4097), -EINVAL);
  // The same 4096 characters fail here because the terminator makes the write 4097 bytes long.
  EXPECT_EQ(iio_channel_attr_write(tone, "frequency", page.c_str()), -EINVAL);
  EXPECT_EQ(iio_device_attr_write(phy, "filter_fir_config", page.c_str()), -EINVAL);
  // A filter configuration fills a page at most.
  std::string filter = "RX 3 GAIN -6 DEC 2\nTX 3 GAIN 0 INT 2\n";
  for (int tap = 0; tap < 16; ++tap) filter += "1,1\n";
  // The '#' opens a comment line that the 'x' padding extends, so the filter is brought to size
  // without adding taps. 4095 characters and the terminator come to 4096, the largest write that
  // is taken.
  filter += "#";
  filter.resize(4095, 'x');
  EXPECT_EQ(iio_device_attr_write(phy, "filter_fir_config", filter.c_str()), 4096);
  // Far past a page, the length must still be refused with -EINVAL and not cut short to what fits.
  const std::string large(1100000, '1');
  EXPECT_EQ(iio_device_debug_attr_write_raw(phy, "loopback", large.data(), large.size()), -EINVAL);
  std::vector<char> text(8192);
  // The two refused writes did not disturb the value: 4096 characters and the terminator make
  // 4097.
  EXPECT_EQ(iio_channel_attr_read(tone, "frequency", text.data(), text.size()), 4097);  // the page stays
}

// Whatever the writes leave, the state file they save loads again: every
// attribute that keeps its text holding a full page of backslashes, which
// the file writes twice as long.
TEST_F(AttributeCalls, StateFileOfFullPagesLoadsAgain) {
  for (const char* board : {"ad9361", "pluto"}) {
    // Each board gets a fresh SetUp and a state file of its own, so that neither loads values
    // saved by the other.
    SetUp();
    const std::string state = dir / (std::string(board) + ".state");
    set("IIOSIM_BOARD", board);
    set("IIOSIM_STATE", state);
    open_context();
    // Every attribute at once, a block per owner (as libiio's _all calls
    // send them), so the file is saved once a block.
    static const std::string page(4096, '\\');
    // The page is sent without a terminator, as its 4096 bytes are already the most that one write
    // takes. Too small a buffer turns into -ENOSPC, which would fail the assertions below instead
    // of quietly testing less.
    const auto fill = [](auto*, const char*, void* buf, size_t len, void*) -> ssize_t {
      if (len < page.size()) return -ENOSPC;
      std::memcpy(buf, page.data(), page.size());
      return static_cast<ssize_t>(page.size());
    };
    // The loop covers the channel, device, debug and buffer attributes of each device. Attributes
    // that refuse backslashes do not fail their block, so 0 is expected throughout.
    for (unsigned d = 0; d < iio_context_get_devices_count(context); ++d) {
      iio_device* dev = iio_context_get_device(context, d);
      for (unsigned c = 0; c < iio_device_get_channels_count(dev); ++c)
        ASSERT_EQ(iio_channel_attr_write_all(iio_device_get_channel(dev, c), fill, nullptr), 0) << board;
      ASSERT_EQ(iio_device_attr_write_all(dev, fill, nullptr), 0) << board;
      ASSERT_EQ(iio_device_debug_attr_write_all(dev, fill, nullptr), 0) << board;
      ASSERT_EQ(iio_device_buffer_attr_write_all(dev, fill, nullptr), 0) << board;
    }
    // An escaped page takes 8192 bytes, so a file above 1 MiB holds on the order of 128 of them.
    // The check guards against the test passing with hardly anything saved.
    EXPECT_GT(read_file(state).size(), std::size_t{1} << 20) << board;
    // Bytes that a line-based file could lose: a CR, NUL, '=', '#', tabs
    // and bytes that are no UTF-8.
    std::string mixed;
    // The ten bytes repeat until 4095 are reached, and the last of them, at index 4094 % 10 = 4,
    // is a newline. The 'z' then fills the page and keeps that newline from being the last byte,
    // where a write drops it.
    for (size_t i = 0; mixed.size() < 4095; ++i) mixed += "\\\r\x01\xff\n=#\t\0 "[i % 10];
    mixed += 'z';
    iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    iio_channel* tone = iio_device_find_channel(dds, "altvoltage0", true);
    ASSERT_EQ(iio_channel_attr_write_raw(tone, "phase", mixed.data(), mixed.size()), 4096) << board;

    ::testing::internal::CaptureStderr();
    // Reloading must print nothing, since a line that did not parse or was refused would be
    // reported on stderr. The device and channel are looked up again afterwards because the
    // earlier pointers belong to the earlier context.
    open_context();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << board;
    std::vector<char> text(8192);
    dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    tone = iio_device_find_channel(dds, "altvoltage0", true);
    ASSERT_EQ(iio_channel_attr_read(tone, "frequency", text.data(), text.size()), 4097) << board;
    EXPECT_EQ(std::string(text.data()), page) << board;
    ASSERT_EQ(iio_channel_attr_read(tone, "phase", text.data(), text.size()), 4097) << board;
    // The length is given because the value contains NUL bytes; compared as a C string it would
    // end at the first one.
    EXPECT_EQ(std::string(text.data(), 4096), mixed) << board;
  }
}

// A file that cannot be read or parsed holds the user's settings all the
// same: the board runs from power-on values and never replaces it.
TEST_F(AttributeCalls, DamagedOrUnreadableStateFileIsReportedOnceAndNeverReplaced) {
  // Most cases put a good line before the damage, to show that a file is taken whole or not at
  // all: its rf_bandwidth of 1000000 must not appear in any later read. The last case adds
  // kMaxStateBytes spaces to other text, so it is too large whatever that constant is.
  const struct {
    const char* what;
    std::string text;
    std::string problem;
  } cases[] = {
      {"line without '='", "ad9361-phy/voltage0/out/rf_bandwidth=1000000\nad9361-phy/voltage0/out/rf_bandwidth\n",
       "line 2: no '=' in \"ad9361-phy/voltage0/out/rf_bandwidth\""},
      {"CR at a line end", "ad9361-phy/voltage0/out/rf_bandwidth=1000000\r\n",
       "line 1: value \"1000000\\r\" of ad9361-phy/voltage0/out/rf_bandwidth refused (Invalid argument)"},
      {"value out of range", "ad9361-phy/voltage0/out/rf_bandwidth=1000000\nad9361-phy/altvoltage0/out/frequency=1\n",
       "line 2: value \"1\" of ad9361-phy/altvoltage0/out/frequency refused (Invalid argument)"},
      {"too large to read", "ad9361-phy/voltage0/out/rf_bandwidth=1000000\n#" + std::string(kMaxStateBytes, ' ') + "\n",
       "cannot read it: larger than " + std::to_string(kMaxStateBytes) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string state = dir / "board.state";
    write_file(state, c.text);
    set("IIOSIM_STATE", state);
    ::testing::internal::CaptureStderr();
    open_context();
    iio_channel* tx = channel("ad9361-phy", "voltage0", true);
    EXPECT_EQ(iio_channel_attr_write(tx, "rf_bandwidth", "2000000"), 8);
    // A second write gives the board another chance to complain or to save, yet the captured text
    // must still be the one message from loading.
    EXPECT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", false), "gain_control_mode", "manual"), 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "iiosim: IIOSIM_STATE: \"" + state + "\" is damaged or unreadable (" + c.problem +
                  "); running from power-on values, and changes are not saved to it\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, one of which is
    // longer than kMaxStateBytes.
    EXPECT_TRUE(read_file(state) == c.text) << "the file was replaced";
    char text[32];
    ASSERT_GT(iio_channel_attr_read(tx, "rf_bandwidth", text, sizeof text), 0);
    EXPECT_STREQ(text, "2000000");  // the write holds for this run
    // The next run starts from power-on values again, not from this run's.
    open_context();
    // Neither the 2000000 of the last run nor the 1000000 on the file's good line may show;
    // 18000000 is the power-on value.
    ASSERT_GT(iio_channel_attr_read(channel("ad9361-phy", "voltage0", true), "rf_bandwidth", text, sizeof text), 0);
    EXPECT_STREQ(text, "18000000");
  }
}

// A file the user may not read is the user's too: in a directory they may
// write, a save would rename a fresh file over it. (Root reads every
// file, so as root the run becomes another user.)
TEST_F(AttributeCalls, StateFileTheUserCannotReadIsNeverReplaced) {
  const std::string state = dir / "board.state";
  const std::string saved = "ad9361-phy/voltage0/out/rf_bandwidth=1000000\n";
  write_file(state, saved);
  ASSERT_EQ(chmod(state.c_str(), 0), 0);
  // The directory is opened to everyone so that the other user could replace the file. Without
  // that right the file would stay as it was for the wrong reason.
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  set("IIOSIM_STATE", state);
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  // Buffered output is flushed before the fork, or the child would hold a copy that could be
  // written twice.
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's stderr goes into the pipe, as a capture in the parent would not collect what
    // another process prints.
    dup2(err_pipe[1], STDERR_FILENO);
    // The group is changed before the user, because once root is given up the process may no
    // longer change its group. Exit code 3 means the switch failed, 1 that no context was made and
    // 2 that the write was refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    iio_context* ctx = iio_create_local_context();
    if (ctx == nullptr) _exit(1);
    iio_channel* tx = iio_device_find_channel(iio_context_find_device(ctx, "ad9361-phy"), "voltage0", true);
    const bool written = iio_channel_attr_write(tx, "rf_bandwidth", "2000000") == 8;
    iio_context_destroy(ctx);  // its board too: this user's, which the test cannot remove
    _exit(written ? 0 : 2);
  }
  // The parent closes its own write end; while it stays open, the read loop below would never see
  // the end of the pipe.
  close(err_pipe[1]);
  std::string err;
  char chunk[512];
  // The pipe is drained before waiting for the child, so a child with much to print cannot block
  // on a full pipe while the parent waits for it to end.
  for (ssize_t n; (n = read(err_pipe[0], chunk, sizeof chunk)) > 0;) err.append(chunk, static_cast<size_t>(n));
  close(err_pipe[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(err, "iiosim: IIOSIM_STATE: \"" + state +
                     "\" is damaged or unreadable (cannot read it: Permission denied); running from power-on values, "
                     "and changes are not saved to it\n");
  // Read permission comes back before the comparison, since a test not run as root could not open
  // the file either.
  ASSERT_EQ(chmod(state.c_str(), 0600), 0);
  EXPECT_EQ(read_file(state), saved);
}

// Messages show what the file holds escaped, whatever reached it.
TEST_F(AttributeCalls, StateFileMessageShowsDeviceAndChannelLinesEscaped) {
  const std::string state = dir / "board.state";
  // The channel part of the line holds a raw ESC and BEL, which a terminal would act on if the
  // message passed them through.
  write_file(state, "cf-ad9361-lpc/\x1b]0;x\x07/in/raw=1\n");
  set("IIOSIM_STATE", state);
  ::testing::internal::CaptureStderr();
  open_context();
  const std::string message = ::testing::internal::GetCapturedStderr();
  // The doubled backslashes mean that the message must contain the four characters \x1b and \x07
  // as text in place of the control bytes.
  EXPECT_NE(message.find("(line 1: unknown attribute \"cf-ad9361-lpc/\\x1b]0;x\\x07/in/raw\")"), std::string::npos)
      << message;
}

}  // namespace
}  // namespace iiosim::testing
