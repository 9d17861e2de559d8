// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery as libiio does it: what a scan of each backend list finds of
// each board, and what each URI form opens or how it fails.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

// Tests discovery through the public libiio calls: what a scan lists for a given board and backend
// list, what each URI opens or which error it gives, and what the default context is. The tables
// set IIOSIM_BOARD before each row, so one process goes through several boards. Scans are checked
// in both of libiio's forms by a shared helper, and further tests show that contexts opened over
// different backends reach the same board state.
constexpr const char* kPlutoUsb = "usb:1.2.5";
constexpr const char* kPlutoDescription =
    "0456:b673 (Analog Devices Inc. PlutoSDR (ADALM-PLUTO)), serial=0000000000000000000000000000000000";
// Ends in the same model text that the usb: context is later expected to report as hw_model.
constexpr const char* kPlutoLocal =
    "(ad9361-phy,xadc,cf-ad9361-dds-core-lpc,cf-ad9361-lpc on Analog Devices PlutoSDR Rev.C (Z7010-AD9363A))";

// Each call of the helper checks both scan interfaces, so a table row needs to state its result
// only once.
class Discovery : public SimTest {
 protected:
  // The URIs a scan context finds, or its error as "error N"; a scan
  // block must find the same.
  static std::vector<std::string> scan(const char* backends) {
    std::vector<std::string> uris;
    iio_scan_context* ctx = iio_create_scan_context(backends, 0);
    // A fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(ctx, nullptr);
    iio_context_info** infos = nullptr;
    const ssize_t count = iio_scan_context_get_info_list(ctx, &infos);
    // A count of -22 becomes "error -22", so failures and results compare as the same type. The
    // loop below then runs zero times.
    if (count < 0) uris.push_back("error " + std::to_string(count));
    for (ssize_t k = 0; k < count; ++k) uris.push_back(iio_context_info_get_uri(infos[k]));
    // A failed scan hands out no list, so there is nothing to free.
    if (count >= 0) iio_context_info_list_free(infos);
    iio_scan_context_destroy(ctx);

    std::vector<std::string> block_uris;
    iio_scan_block* block = iio_create_scan_block(backends, 0);
    const ssize_t found = iio_scan_block_scan(block);
    if (found < 0) block_uris.push_back("error " + std::to_string(found));
    for (ssize_t k = 0; k < found; ++k)
      block_uris.push_back(iio_context_info_get_uri(iio_scan_block_get_info(block, static_cast<unsigned>(k))));
    // The block owns its entries; their URIs were copied into strings above, before it goes.
    iio_scan_block_destroy(block);
    EXPECT_EQ(block_uris, uris) << "scan block";
    return uris;
  }
};

TEST_F(Discovery, ScansListThePlutoOnUsbAndEveryBoardAtLocal) {
  using uris = std::vector<std::string>;
  // Results follow the order of the backend list: "local,usb" puts local: first,
  // "usb=456,B673,local" puts it last. USB ids may drop leading zeros and use capitals, but not an
  // 0x prefix. One malformed entry fails the whole scan, so "local,usb=zz" gives -22 (EINVAL) and
  // not the local board. An unknown backend name gives -19 (ENODEV), while "ip" is known and
  // merely finds nothing.
  const struct {
    const char* board;
    const char* backends;
    uris found;
  } cases[] = {
      {"pluto", nullptr, {kPlutoUsb}},  // a PC sees the Pluto once, on USB
      {"pluto", "", {}},
      {"pluto", "usb", {kPlutoUsb}},
      {"pluto", "local", {"local:"}},
      {"pluto", "ip", {}},
      {"pluto", "local,usb", {"local:", kPlutoUsb}},
      {"pluto", "ip:usb", {kPlutoUsb}},
      {"pluto", "usb=0456:b673", {kPlutoUsb}},
      {"pluto", "usb=456,B673,local", {kPlutoUsb, "local:"}},
      {"pluto", "usb=0456:b672", {}},
      {"pluto", "usb=0456", {"error -22"}},
      {"pluto", "usb=0456:b673x", {"error -22"}},
      {"pluto", "usb=0x456:b673", {"error -22"}},
      {"pluto", "local,usb=zz", {"error -22"}},
      {"pluto", "bogus", {"error -19"}},
      {"pluto", "usb:USB", {"error -19"}},
      {"pluto", "usb=0456:b673:0457:b674", {"error -19"}},
      {"ad9361", nullptr, {"local:"}},
      {"ad9361", "usb", {}},
      {"ad9361", "usb=0456:b673", {}},
  };
  for (const auto& c : cases) {
    set("IIOSIM_BOARD", c.board);
    EXPECT_EQ(scan(c.backends), c.found) << c.board << " " << (c.backends ? c.backends : "(null)");
  }

  set("IIOSIM_BOARD", "pluto");
  // Usb is named first here, so the descriptions must come in that order too.
  iio_scan_context* ctx = iio_create_scan_context("usb,local", 0);
  iio_context_info** infos = nullptr;
  // Fatal on a mismatch, because the entries are read by index below.
  ASSERT_EQ(iio_scan_context_get_info_list(ctx, &infos), 2);
  EXPECT_STREQ(iio_context_info_get_description(infos[0]), kPlutoDescription);
  EXPECT_STREQ(iio_context_info_get_description(infos[1]), kPlutoLocal);
  // The list ends in a null entry after the two results.
  EXPECT_EQ(infos[2], nullptr);
  iio_context_info_list_free(infos);
  iio_scan_context_destroy(ctx);
  // Cleared so that EINVAL can only stem from the refused flags.
  errno = 0;
  EXPECT_EQ(iio_create_scan_context("usb", 1), nullptr);  // no flags defined
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(iio_create_scan_block("usb", 1), nullptr);
}

TEST_F(Discovery, UsbUrisOpenThePlutoAndFailAsLibiioDoes) {
  // The numbers in a usb: URI are bus, device and interface. Leading zeros are fine ("01.002.5"
  // opens 1.2.5), and a missing interface counts as 0. A wrong interface gives ENXIO, an absent
  // device ENODEV, and malformed text such as "1..5" or the out-of-range 256 gives EINVAL with a
  // message. A capitalised scheme is not recognised: ENOSYS.
  const struct {
    const char* board;
    const char* uri;
    int error;           // 0: opens
    const char* name;    // of the context that opens
    bool bad_uri;        // libiio's "Bad URI" message on stderr
  } cases[] = {
      {"pluto", "usb:", 0, "usb", false},
      {"pluto", kPlutoUsb, 0, "usb", false},
      {"pluto", "usb:01.002.5", 0, "usb", false},
      {"pluto", "local:", 0, "local", false},
      {"pluto", "usb:1.2", ENXIO, nullptr, false},    // interface 0: not the IIO one
      {"pluto", "usb:1.2.4", ENXIO, nullptr, false},
      {"pluto", "usb:1.3.5", ENODEV, nullptr, false},  // no device there
      {"pluto", "usb:2.2.5", ENODEV, nullptr, false},
      {"pluto", "usb:1.2.5x", EINVAL, nullptr, true},
      {"pluto", "usb:1.2.5.", EINVAL, nullptr, true},
      {"pluto", "usb:1.2.5.0", EINVAL, nullptr, true},
      {"pluto", "usb: 1.2.5", EINVAL, nullptr, true},
      {"pluto", "usb:+1.2.5", EINVAL, nullptr, true},
      {"pluto", "usb:1.256.5", EINVAL, nullptr, true},
      {"pluto", "usb:1", EINVAL, nullptr, true},
      {"pluto", "usb:1..5", EINVAL, nullptr, true},
      {"pluto", "usb:x", EINVAL, nullptr, true},
      {"pluto", "USB:1.2.5", ENOSYS, nullptr, false},
      {"ad9361", "usb:", ENXIO, nullptr, true},  // the scan finds no board
      {"ad9361", kPlutoUsb, ENODEV, nullptr, false},
      {"ad9361", "local:", 0, "local", false},
  };
  for (const auto& c : cases) {
    // Names the row in each failure message, as the checks below are shared by the whole table.
    SCOPED_TRACE(std::string(c.board) + " " + c.uri);
    set("IIOSIM_BOARD", c.board);
    ::testing::internal::CaptureStderr();
    // Reset after the capture has started, since starting it may set errno itself.
    errno = 0;
    iio_context* ctx = iio_create_context_from_uri(c.uri);
    // The capture ends before any check can leave the loop, so the next row can start its own.
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Rows without the message must leave stderr empty, which this comparison checks as well.
    EXPECT_EQ(said, c.bad_uri ? "ERROR: Bad URI: '" + std::string(c.uri) + "'\n" : "");
    // Failing rows end here; they have no context name to compare.
    if (c.error != 0) {
      EXPECT_EQ(ctx, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(iio_context_get_name(ctx), c.name);
    // The context must also carry the board's devices, not just the right name.
    EXPECT_NE(iio_context_find_device(ctx, "cf-ad9361-lpc"), nullptr);
    iio_context_destroy(ctx);
  }
}

TEST_F(Discovery, UsbAndLocalContextsAreOneBoard) {
  set("IIOSIM_BOARD", "pluto");
  // Both contexts stay open together, since the test is about the state they share.
  iio_context* usb = iio_create_context_from_uri("usb:");
  ASSERT_NE(usb, nullptr);
  iio_context* local = iio_create_context_from_uri("local:");
  ASSERT_NE(local, nullptr);
  // Looks the channel up in the given context, so the write and the read below go through separate
  // contexts.
  auto lo = [](iio_context* ctx) {
    return iio_device_find_channel(iio_context_find_device(ctx, "ad9361-phy"), "altvoltage1", true);
  };
  ASSERT_EQ(iio_channel_attr_write_longlong(lo(usb), "frequency", 915'000'000), 0);
  long long hz = 0;
  ASSERT_EQ(iio_channel_attr_read_longlong(lo(local), "frequency", &hz), 0);
  // The frequency was written through usb: and is read through local:, so a match means one board
  // behind both.
  EXPECT_EQ(hz, 915'000'000);

  // The USB backend's own context attributes, after the board's.
  EXPECT_STREQ(iio_context_get_attr_value(usb, "uri"), kPlutoUsb);
  EXPECT_STREQ(iio_context_get_attr_value(usb, "usb,idProduct"), "b673");
  EXPECT_STREQ(iio_context_get_attr_value(usb, "hw_model"), "Analog Devices PlutoSDR Rev.C (Z7010-AD9363A)");
  // The URI attribute belongs to the usb: context only, although the board is the same.
  EXPECT_EQ(iio_context_get_attr_value(local, "uri"), nullptr);
  iio_context* clone = iio_context_clone(usb);
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(iio_context_get_name(clone), "usb");
  iio_context_destroy(clone);
  // Its document loads back as the usb: context.
  const char* xml = iio_context_get_xml(usb);
  // The XML text belongs to the usb context, which therefore has to stay open until this call is
  // done.
  iio_context* from_xml = iio_create_xml_context_mem(xml, std::strlen(xml));
  ASSERT_NE(from_xml, nullptr);
  EXPECT_STREQ(iio_context_get_attr_value(from_xml, "uri"), kPlutoUsb);
  iio_context_destroy(from_xml);
  iio_context_destroy(local);
  iio_context_destroy(usb);
}

TEST_F(Discovery, DefaultContextIsLocalUnlessIiodRemoteNamesAHost) {
  // The value is copied at once because later setenv calls may invalidate the pointer. Afterwards
  // the pointer only tells whether the variable was set at all.
  const char* outside = std::getenv("IIOD_REMOTE");
  const std::string kept = outside != nullptr ? outside : "";
  // Keeps a setting from the surrounding shell out of the first half of the test.
  unsetenv("IIOD_REMOTE");
  iio_context* ctx = iio_create_default_context();
  ASSERT_NE(ctx, nullptr);
  EXPECT_STREQ(iio_context_get_name(ctx), "local");
  iio_context_destroy(ctx);
  // A network context, which this board has not.
  for (const char* remote : {"192.0.2.1", ""}) {
    setenv("IIOD_REMOTE", remote, 1);
    // Cleared on each pass, so the first failure's ENOSYS cannot satisfy the second check.
    errno = 0;
    EXPECT_EQ(iio_create_default_context(), nullptr) << remote;
    EXPECT_EQ(errno, ENOSYS) << remote;
  }
  // Puts the environment back for later tests, telling an unset variable from an empty one.
  if (outside != nullptr)
    setenv("IIOD_REMOTE", kept.c_str(), 1);
  else
    unsetenv("IIOD_REMOTE");
}

}  // namespace
}  // namespace iiosim::testing
