// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/attr_access.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/state_file.h"
#include "model/board_rules.h"
#include "model/value_text.h"

namespace iiosim {

namespace {

constexpr std::string_view kRegisterAttr = "direct_reg_access";
constexpr std::string_view kAvailableSuffix = "_available";

const table_attr* find_attr(const std::vector<table_attr>& attrs, std::string_view name) {
  for (const auto& attr : attrs)
    if (attr.name == name) return &attr;
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A streaming core's DMA status register holds what the stream raised;
// a write clears the bits written as 1.
bool is_stream_status(const iio_device& device, std::uint32_t address) {
  if (address != kDmaStatusRegister) return false;
  for (const auto& channel : device.channels)
    if (channel->scan_index >= 0) return true;
  return false;
}

// The register file: "ADDR" selects a register, "ADDR VALUE" writes one;
// a read shows the selected register.
int write_register(iio_device& device, std::string_view text) {
  const std::string copy(without_trailing_newline(text));
  char* end = nullptr;
  errno = 0;
  const unsigned long address = std::strtoul(copy.c_str(), &end, 0);
  if (end == copy.c_str() || errno != 0 || address > UINT32_MAX) return -EINVAL;
  while (*end == ' ') ++end;
  if (*end == '\0') {
    device.selected_register = static_cast<std::uint32_t>(address);
    return 0;
  }
  char* value_end = nullptr;
  const unsigned long value = std::strtoul(end, &value_end, 0);
  if (value_end == end || *value_end != '\0' || errno != 0 || value > UINT32_MAX) return -EINVAL;
  if (is_stream_status(device, static_cast<std::uint32_t>(address)))
    device.stream_status &= ~static_cast<std::uint32_t>(value);
  else
    device.registers[static_cast<std::uint32_t>(address)] = static_cast<std::uint32_t>(value);
  return 0;
}

std::string read_register(const iio_device& device) {
  const auto found = device.registers.find(device.selected_register);
  std::uint32_t value = found == device.registers.end() ? 0u : found->second;
  if (is_stream_status(device, device.selected_register)) value = device.stream_status;
  char text[16];
  std::snprintf(text, sizeof text, "0x%" PRIX32, value);
  return text;
}

// An enumeration takes only the words its *_available attribute lists.
int check_enumeration(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
                      std::string_view text) {
  const std::string available = std::string(name) + std::string(kAvailableSuffix);
  if (find_attr(attr_list(device, channel, kind), available) == nullptr) return 0;
  std::string words;
  if (read_attr(device, channel, kind, available, words) < 0 || words.empty() || words.front() == '[') return 0;
  size_t at = 0;
  while (at < words.size()) {
    const size_t end = words.find(' ', at);
    const std::string_view word = std::string_view(words).substr(at, end == std::string::npos ? end : end - at);
    if (!word.empty() && word == text) return 0;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -EINVAL;
}

// The rule for an attribute; nullptr when it keeps what is written.
const attribute_rule* rule_for(const iio_device& device, const table_attr& attr, attr_kind kind) {
  if (kind == attr_kind::debug || kind == attr_kind::buffer) return nullptr;
  return find_rule(device.name, attr.filename);
}

const board_values& values_of(const iio_device& device) { return device.context->values; }

}  // namespace

const std::vector<table_attr>& attr_list(const iio_device& device, const iio_channel* channel, attr_kind kind) {
  switch (kind) {
    case attr_kind::channel: return channel->attrs;
    case attr_kind::device: return device.attrs;
    case attr_kind::buffer: return device.buffer_attrs;
    case attr_kind::debug: return device.debug_attrs;
  }
  return device.attrs;
}

std::string state_key(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name) {
  switch (kind) {
    case attr_kind::channel:
      return device.key + "/" + channel->id + (channel->output ? "/out/" : "/in/") + std::string(name);
    case attr_kind::device: return device.key + "/" + std::string(name);
    case attr_kind::buffer: return device.key + "/buffer/" + std::string(name);
    case attr_kind::debug: return device.key + "/debug/" + std::string(name);
  }
  return {};
}

namespace {
// Attribute values are shared by every thread of a client, as sysfs is.
std::recursive_mutex attr_mutex;
}  // namespace

int read_attr(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
              std::string& text) {
  std::lock_guard lock(attr_mutex);
  const fault_set& faults = device.context->settings.faults;
  if (kind == attr_kind::channel)
    if (auto fault = faults.failed_reads.find(state_key(device, channel, kind, name)); fault != faults.failed_reads.end())
      return -fault->second;
  const table_attr* attr = find_attr(attr_list(device, channel, kind), name);
  if (attr == nullptr) return -ENOENT;
  if (kind == attr_kind::debug && name == kRegisterAttr) {
    text = read_register(device);
    return 0;
  }
  if (const attribute_rule* rule = rule_for(device, *attr, kind)) {
    text = rule->read(values_of(device));
    return 0;
  }
  if (attr->value == kFailingValue) return -EINVAL;
  const auto& kept = values_of(device).kept;
  const auto found = kept.find(state_key(device, channel, kind, name));
  text = found != kept.end() ? found->second : attr->value;
  return 0;
}

namespace {

// A write takes a value with one newline after it; a value kept from an
// earlier run is applied as it was kept.
enum class newline { strip, keep };

int apply_value(board_values& values, iio_device& device, const iio_channel* channel, attr_kind kind,
                std::string_view name, std::string_view text, newline trailing) {
  const table_attr* attr = find_attr(attr_list(device, channel, kind), name);
  if (attr == nullptr) return -ENOENT;
  if (text.size() > kSysfsPageBytes) return -EINVAL;
  if (attr->write_errno != 0) return -attr->write_errno;
  if (kind == attr_kind::debug && name == kRegisterAttr) return write_register(device, text);
  if (const attribute_rule* rule = rule_for(device, *attr, kind))
    return rule->write != nullptr ? rule->write(values, text) : -EACCES;
  if (ends_with(name, kAvailableSuffix)) return -EACCES;
  const std::string_view value = trailing == newline::strip ? without_trailing_newline(text) : text;
  if (int result = check_enumeration(device, channel, kind, name, value); result < 0) return result;
  // Channels that share the sysfs file share the value.
  if (kind == attr_kind::channel) {
    for (const auto& other : device.channels)
      for (const auto& other_attr : other->attrs)
        if (other_attr.filename == attr->filename)
          values.kept[state_key(device, other.get(), kind, other_attr.name)] = std::string(value);
  } else {
    values.kept[state_key(device, channel, kind, name)] = std::string(value);
  }
  return 0;
}

}  // namespace

int apply_attr(board_values& values, iio_device& device, const iio_channel* channel, attr_kind kind,
               std::string_view name, std::string_view text) {
  return apply_value(values, device, channel, kind, name, text, newline::strip);
}

int restore_attr(board_values& values, iio_device& device, const iio_channel* channel, attr_kind kind,
                 std::string_view name, std::string_view value) {
  return apply_value(values, device, channel, kind, name, value, newline::keep);
}

int write_attr(iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
               std::string_view text, bool save) {
  std::lock_guard lock(attr_mutex);
  iio_context* context = device.context;
  const auto& refused = context->settings.faults.refused_writes;
  if (kind == attr_kind::channel)
    if (auto fault = refused.find(state_key(device, channel, kind, name)); fault != refused.end())
      return -fault->second;
  const int result = apply_attr(context->values, device, channel, kind, name, text);
  if (result == 0 && save) save_values(*context);
  return result;
}

void save_values(iio_context& context) {
  std::lock_guard lock(attr_mutex);
  if (!context.save_state || context.settings.state_path.empty()) return;
  const std::string error = save_state(context.settings.state_path, context.values);
  if (!error.empty()) report("IIOSIM_STATE: cannot save: " + shown_text(error, 4096));
}

stream_values current_stream_values(const iio_context& context) {
  std::lock_guard lock(attr_mutex);
  // The clocks as the board made them, not as they were asked for.
  const board_values& v = context.values;
  const int rx_gain_db = v.rx_mode == gain_mode::manual ? v.rx_manual_gain_db : rx_gain_range(v.rx_lo_hz).max_db;
  return {v.chain.rx_rate,         synthesised_lo_hz(v.tx_lo_hz),    synthesised_lo_hz(v.rx_lo_hz),
          v.rx_bandwidth_hz,       v.tx_gain_mdb / 1000.0,           static_cast<double>(rx_gain_db)};
}

long copy_read_text(const std::string& text, char* dst, size_t len) {
  // The sysfs file holds the text and a newline; fread must reach its end.
  if (text.size() + 2 > len) return -EFBIG;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return static_cast<long>(text.size() + 1);
}

}  // namespace iiosim
