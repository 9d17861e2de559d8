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
#include "model/register_access.h"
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
bool is_stream_status(const iio_device& device, const register_place& place) {
  const register_driver driver = register_driver_of(device.name);
  return (driver == register_driver::adc_core || driver == register_driver::dac_core) &&
         place.bank == register_bank::own && place.offset == (kDmaStatusRegister & 0xffffu);
}

std::map<std::uint32_t, std::uint32_t>& bank_of(iio_device& device, register_bank bank) {
  return bank == register_bank::spi ? device.context->spi_registers : device.registers;
}

const std::map<std::uint32_t, std::uint32_t>& bank_of(const iio_device& device, register_bank bank) {
  return bank == register_bank::spi ? device.context->spi_registers : device.registers;
}

// The register file: "ADDR" selects a register, "ADDR VALUE" selects and
// writes one (what the driver refuses is refused, the selection kept); a
// read shows the selected register.
int write_register(iio_device& device, std::string_view text) {
  const register_command command = scan_register_command(text);
  if (command.fields == 0) return -EINVAL;
  device.selected_register = command.address;
  if (command.fields == 1) return 0;
  register_place place;
  if (const int refused = place_register(register_driver_of(device.name), command.address, place)) return refused;
  if (is_stream_status(device, place))
    device.stream_status &= ~command.value;
  else
    bank_of(device, place.bank)[place.offset] = stored_register_value(place.bank, command.value);
  return 0;
}

int read_register(const iio_device& device, std::string& text) {
  register_place place;
  if (const int refused = place_register(register_driver_of(device.name), device.selected_register, place))
    return refused;
  const auto& bank = bank_of(device, place.bank);
  const auto found = bank.find(place.offset);
  std::uint32_t value = found == bank.end() ? 0u : found->second;
  if (is_stream_status(device, place)) value = device.stream_status;
  text = register_text(value);
  return 0;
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

struct attr_spot {
  iio_device* device = nullptr;
  const iio_channel* channel = nullptr;
  attr_kind kind = attr_kind::device;
  std::string name;
};

// The attribute a state key names; no device when the context has none
// such (the key is malformed, or a fault hides the device or channel).
attr_spot locate(const iio_context& context, const std::string& key) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t slash = key.find('/', at);
    parts.push_back(key.substr(at, slash == std::string::npos ? slash : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  attr_spot place;
  if (parts.size() < 2 || parts.size() > 4) return place;
  place.name = parts.back();
  iio_device* device = nullptr;
  for (const auto& candidate : context.devices)
    if (candidate->key == parts[0]) device = candidate.get();
  if (device == nullptr) return place;
  if (parts.size() == 3) {
    if (parts[1] == "debug") place.kind = attr_kind::debug;
    else if (parts[1] == "buffer") place.kind = attr_kind::buffer;
    else return place;
  } else if (parts.size() == 4) {
    place.kind = attr_kind::channel;
    for (const auto& candidate : device->channels)
      if (candidate->id == parts[1] && (candidate->output ? "out" : "in") == parts[2]) place.channel = candidate.get();
    if (place.channel == nullptr) return place;
  }
  place.device = device;
  return place;
}

// The shared board's snapshot, as this context's values. A value for a
// device or channel that a fault hides here is kept for the other users.
void load_snapshot(iio_context& context, std::string_view text) {
  const state_load loaded =
      parse_state(std::string(text), power_on_values(context),
                  [&context](board_values& values, const std::string& key, const std::string& value) {
                    if (!restore_state_line(context, values, key, value).empty()) values.kept[key] = value;
                    return std::string();
                  });
  context.values = loaded.values;
}

// One write as the log keeps it: the state key, a zero byte, the text.
std::string write_record(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
                         std::string_view text) {
  std::string record = state_key(device, channel, kind, name);
  record += '\0';
  record += text;
  return record;
}

// Another process's write, applied as its process applied it: the rules
// are the same functions of the same values, so every copy stays alike.
void apply_record(iio_context& context, std::string_view record) {
  const size_t split = record.find('\0');
  if (split == std::string_view::npos) return;
  const std::string key(record.substr(0, split));
  const std::string_view text = record.substr(split + 1);
  const attr_spot place = locate(context, key);
  if (place.device != nullptr)
    apply_attr(context.values, *place.device, place.channel, place.kind, place.name, text);
  else
    context.values.kept[key] = std::string(without_trailing_newline(text));
}

// Brings the context's values up to date with the shared board; costs one
// atomic load when nothing was written. Called with attr_mutex held.
void catch_up_locked(iio_context& context) {
  context.shared->catch_up(
      context.view, [&context](std::string_view text) { load_snapshot(context, text); },
      [&context](std::string_view record) { apply_record(context, record); });
}

// Set while this thread holds a board's lock: the reads that the rules
// make while a write or a catching up is under way see the values as they are.
thread_local bool holds_board_lock = false;

struct board_lock_held {
  shared_board::lock lock;
  explicit board_lock_held(const shared_board& board) : lock(board) { holds_board_lock = true; }
  ~board_lock_held() { holds_board_lock = false; }
};

void refresh(iio_context& context) {
  if (!context.shared || holds_board_lock || !context.shared->changed_since(context.view)) return;
  const board_lock_held held(*context.shared);
  catch_up_locked(context);
}

void save_locked(iio_context& context) {
  if (!context.save_state || context.settings.state_path.empty()) return;
  const std::string error = save_state(context.settings.state_path, context.values);
  if (!error.empty()) report("IIOSIM_STATE: cannot save: " + shown_text(error, 4096));
}

}  // namespace

std::string restore_state_line(iio_context& context, board_values& values, const std::string& key,
                               const std::string& value) {
  const attr_spot place = locate(context, key);
  if (place.device == nullptr) return unknown_attribute_problem(key);
  const int result = restore_attr(values, *place.device, place.channel, place.kind, place.name, value);
  if (result == -ENOENT) return unknown_attribute_problem(key);
  if (result < 0) return refused_value_problem(key, value, result);
  return {};
}

board_values power_on_values(const iio_context& context) {
  board_values values;
  if (context.board_name == "pluto") use_ad9363_band(values);
  // The cores' 8-fold stage is there where the table lists its rates.
  if (context.board != nullptr)
    for (const auto& device : context.board->devices)
      for (const auto& channel : device.channels)
        if (channel.scan_index >= 0 && find_attr(channel.attrs, "sampling_frequency_available") != nullptr)
          (channel.output ? values.tx_core_has_x8 : values.rx_core_has_x8) = true;
  return values;
}

int read_attr(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
              std::string& text) {
  std::lock_guard lock(attr_mutex);
  refresh(*device.context);
  const fault_set& faults = device.context->settings.faults;
  if (kind == attr_kind::channel)
    if (auto fault = faults.failed_reads.find(state_key(device, channel, kind, name)); fault != faults.failed_reads.end())
      return -fault->second;
  const table_attr* attr = find_attr(attr_list(device, channel, kind), name);
  if (attr == nullptr) return -ENOENT;
  if (kind == attr_kind::debug && name == kRegisterAttr) return read_register(device, text);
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
  // A debugfs file, which takes the start of any write.
  if (kind == attr_kind::debug && name == kRegisterAttr) return write_register(device, text);
  if (text.size() > kSysfsPageBytes) return -EINVAL;
  if (attr->write_errno != 0) return -attr->write_errno;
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
  if (!context->shared) {
    const int result = apply_attr(context->values, device, channel, kind, name, text);
    if (result == 0 && save) save_locked(*context);
    return result;
  }
  // Under the board's lock from the catching up to the state file, so no
  // write of another process comes between and the file is never saved
  // from an old copy. The register file stays the context's own.
  const board_lock_held held(*context->shared);
  catch_up_locked(*context);
  const int result = apply_attr(context->values, device, channel, kind, name, text);
  if (result != 0) return result;
  if (!(kind == attr_kind::debug && name == kRegisterAttr) &&
      !context->shared->append(context->view, write_record(device, channel, kind, name, text),
                               [context] { return state_text(context->values); }))
    report("the board's values no longer fit its shared memory; other processes do not see this write");
  if (save) save_locked(*context);
  return result;
}

void save_values(iio_context& context) {
  std::lock_guard lock(attr_mutex);
  if (!context.shared) return save_locked(context);
  const board_lock_held held(*context.shared);
  catch_up_locked(context);
  save_locked(context);
}

int join_shared_board(iio_context& context, const std::function<void(iio_context&, bool)>& start,
                      std::string& error) {
  std::lock_guard lock(attr_mutex);
  int error_number = 0;
  bool started = false;
  context.shared = shared_board::attach(
      context.settings.shared_name, context.board_name,
      [&context, &start, &started](bool& frozen) {
        start(context, true);
        started = true;
        frozen = !context.save_state;
        return state_text(context.values);
      },
      error, error_number);
  if (context.shared) {
    const bool frozen = context.shared->state_frozen();
    if (!started) start(context, false);
    if (frozen) context.save_state = false;
    return 0;
  }
  if (!error.empty()) return error_number;
  if (!started) start(context, true);  // a board of the process's own
  return 0;
}

stream_values current_stream_values(const iio_context& context) {
  std::lock_guard lock(attr_mutex);
  refresh(*const_cast<iio_context*>(&context));
  // The clocks as the board made them, not as they were asked for.
  const board_values& v = context.values;
  const int rx_gain_db = v.rx_mode == gain_mode::manual ? v.rx_manual_gain_db : rx_gain_range(v.rx_lo_hz).max_db;
  return {v.chain.rx_rate,         synthesised_lo_hz(v.tx_lo_hz),    synthesised_lo_hz(v.rx_lo_hz),
          v.rx_bandwidth_hz,       v.tx_gain_mdb / 1000.0,           static_cast<double>(rx_gain_db),
          v.rx_core_factor,        v.tx_core_factor};
}

long copy_read_text(const std::string& text, char* dst, size_t len) {
  // The sysfs file holds the text and a newline; fread must reach its end.
  if (text.size() + 2 > len) return -EFBIG;
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return static_cast<long>(text.size() + 1);
}

}  // namespace iiosim
