// SPDX-License-Identifier: GPL-2.0-or-later
// The attribute rules of the simulated board: a series of writes, each
// read back, on a fresh board. Every record of the input is two selector
// bytes (which attribute of the board, little-endian), a length byte and
// that many bytes of text; a length of 255 takes the rest of the input,
// for the long writes. The number parsers behind the rules get each text too.
#include <algorithm>
#include <cinttypes>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/value_text.h"
#include "sim_fuzz.h"

namespace {

enum class kind { channel, device, buffer, debug };

struct target {
  iio_device* device;
  iio_channel* channel;
  kind what;
  const char* name;
};

std::vector<target> attributes(iio_context* context) {
  std::vector<target> list;
  for (unsigned d = 0; d < iio_context_get_devices_count(context); ++d) {
    iio_device* device = iio_context_get_device(context, d);
    for (unsigned a = 0; a < iio_device_get_attrs_count(device); ++a)
      list.push_back({device, nullptr, kind::device, iio_device_get_attr(device, a)});
    for (unsigned a = 0; a < iio_device_get_buffer_attrs_count(device); ++a)
      list.push_back({device, nullptr, kind::buffer, iio_device_get_buffer_attr(device, a)});
    for (unsigned a = 0; a < iio_device_get_debug_attrs_count(device); ++a)
      list.push_back({device, nullptr, kind::debug, iio_device_get_debug_attr(device, a)});
    for (unsigned c = 0; c < iio_device_get_channels_count(device); ++c) {
      iio_channel* channel = iio_device_get_channel(device, c);
      for (unsigned a = 0; a < iio_channel_get_attrs_count(channel); ++a)
        list.push_back({device, channel, kind::channel, iio_channel_get_attr(channel, a)});
    }
  }
  return list;
}

ssize_t write_raw(const target& t, std::string_view text) {
  switch (t.what) {
    case kind::channel: return iio_channel_attr_write_raw(t.channel, t.name, text.data(), text.size());
    case kind::device: return iio_device_attr_write_raw(t.device, t.name, text.data(), text.size());
    case kind::buffer: return iio_device_buffer_attr_write_raw(t.device, t.name, text.data(), text.size());
    case kind::debug: return iio_device_debug_attr_write_raw(t.device, t.name, text.data(), text.size());
  }
  return 0;
}

ssize_t read_text(const target& t, char* dst, size_t len) {
  switch (t.what) {
    case kind::channel: return iio_channel_attr_read(t.channel, t.name, dst, len);
    case kind::device: return iio_device_attr_read(t.device, t.name, dst, len);
    case kind::buffer: return iio_device_buffer_attr_read(t.device, t.name, dst, len);
    case kind::debug: return iio_device_debug_attr_read(t.device, t.name, dst, len);
  }
  return 0;
}

// The parsers on their own: digits read as the standard library reads
// them, and a fixed-point value printed back parses to itself.
void check_parsers(std::string_view text) {
  const auto number = iiosim::parse_unsigned_decimal(text);
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t expected = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
    if ((error == std::errc{}) != number.has_value() || (number && *number != expected)) std::abort();
  }
  if (const auto micro = iiosim::parse_fixpoint_micro(text)) {
    const std::uint64_t magnitude = *micro < 0 ? 0 - static_cast<std::uint64_t>(*micro) : *micro;
    char printed[48];
    std::snprintf(printed, sizeof printed, "%s%" PRIu64 ".%06" PRIu64, *micro < 0 ? "-" : "", magnitude / 1'000'000,
                  magnitude % 1'000'000);
    if (iiosim::parse_fixpoint_micro(printed) != micro) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  iio_context* context = board_context();
  const std::vector<target> list = attributes(context);
  static char read_back[8192];
  for (size_t at = 0; at + 3 <= size;) {
    const target& t = list[(data[at] | data[at + 1] << 8) % list.size()];
    const size_t length = data[at + 2] == 255 ? size - at - 3 : std::min<size_t>(data[at + 2], size - at - 3);
    const std::string_view text(reinterpret_cast<const char*>(data + at + 3), length);
    at += 3 + length;
    check_parsers(text);
    write_raw(t, text);
    read_text(t, read_back, sizeof read_back);
  }
  iio_context_destroy(context);
  return 0;
}
