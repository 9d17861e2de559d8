// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: devices and channels of the simulated board.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/attr_access.h"
#include "libiio/entry_guard.h"

// The entry points that build strings (the trace lines) run inside
// `guarded`; the others only read fields or call guarded entry points.

using namespace iiosim;

// Answers libiio's questions about devices and channels from the fields of the simulated board's
// own objects. The strings and pointers handed out point into those objects, so they are borrowed
// and must not be freed by the caller. Lookups by position or name share two small helpers and
// give null for a miss. The enabled flag that the enable and disable calls set on a channel is
// what the sample size is later added up from. Register access has no store here: it passes
// through the debug attribute calls.
const iio_context* iio_device_get_context(const iio_device* dev) { return dev->context; }
const char* iio_device_get_id(const iio_device* dev) { return dev->id.c_str(); }
// An unnamed device is stored with an empty string, which callers see as null.
const char* iio_device_get_name(const iio_device* dev) { return dev->name.empty() ? nullptr : dev->name.c_str(); }
const char* iio_device_get_label(const iio_device*) { return nullptr; }

unsigned int iio_device_get_channels_count(const iio_device* dev) {
  return static_cast<unsigned int>(dev->channels.size());
}

// The device keeps ownership of the channel; an index equal to the channel count already gives
// null.
iio_channel* iio_device_get_channel(const iio_device* dev, unsigned int index) {
  return index < dev->channels.size() ? dev->channels[index].get() : nullptr;
}

// Matches the id or the name within one direction, and the first match in channel order wins.
// "TX_LO" as an output finds the channel whose id is "altvoltage1". An empty stored name is
// skipped, so unnamed channels match by id only.
iio_channel* iio_device_find_channel(const iio_device* dev, const char* name, bool output) {
  iio_channel* found = nullptr;
  // A null name skips the search but still reaches the trace line, as a miss.
  if (name != nullptr)
    for (const auto& channel : dev->channels)
      if (channel->output == output &&
          (channel->id == name || (!channel->name.empty() && channel->name == name))) {
        found = channel.get();
        break;
      }
  // The channel found stays the answer when its trace line cannot be made.
  guarded([&] {
    // A hit is traced under the channel's id, whichever spelling was asked for: "TX_LO" is logged
    // as "altvoltage1 out ok". A miss logs the requested name, since there is no id to show.
    trace_line(dev->context, "find-channel " + dev->key + " " + (found ? found->id : std::string(name ? name : "")) +
                                 " " + direction_word(output) + (found ? " ok" : " missing"));
  });
  return found;
}

namespace {

// The result points into the vector's string, so it holds only while that list is unchanged.
const char* attr_name_at(const std::vector<table_attr>& attrs, unsigned int index) {
  return index < attrs.size() ? attrs[index].name.c_str() : nullptr;
}

// Returns the stored name and not the caller's pointer, so the result stays usable after the
// argument is gone.
const char* find_attr_name(const std::vector<table_attr>& attrs, const char* name) {
  if (name != nullptr)
    for (const auto& attr : attrs)
      if (attr.name == name) return attr.name.c_str();
  return nullptr;
}

}  // namespace

unsigned int iio_device_get_attrs_count(const iio_device* dev) { return static_cast<unsigned int>(dev->attrs.size()); }
const char* iio_device_get_attr(const iio_device* dev, unsigned int index) { return attr_name_at(dev->attrs, index); }
const char* iio_device_find_attr(const iio_device* dev, const char* name) { return find_attr_name(dev->attrs, name); }

// Device, buffer and debug attributes are separate lists behind the same helpers; a name in one
// list is not found through the functions of another.
unsigned int iio_device_get_buffer_attrs_count(const iio_device* dev) {
  return static_cast<unsigned int>(dev->buffer_attrs.size());
}
const char* iio_device_get_buffer_attr(const iio_device* dev, unsigned int index) {
  return attr_name_at(dev->buffer_attrs, index);
}
const char* iio_device_find_buffer_attr(const iio_device* dev, const char* name) {
  return find_attr_name(dev->buffer_attrs, name);
}

unsigned int iio_device_get_debug_attrs_count(const iio_device* dev) {
  return static_cast<unsigned int>(dev->debug_attrs.size());
}
const char* iio_device_get_debug_attr(const iio_device* dev, unsigned int index) {
  return attr_name_at(dev->debug_attrs, index);
}
const char* iio_device_find_debug_attr(const iio_device* dev, const char* name) {
  return find_attr_name(dev->debug_attrs, name);
}

// Which channel attribute a sysfs file name belongs to.
int iio_device_identify_filename(const iio_device* dev, const char* filename, iio_channel** chn, const char** attr) {
  // Channel attributes are tried first and compared by their file name, which differs from the
  // short attribute name that is returned. The pointers passed in must not be null.
  for (const auto& channel : dev->channels)
    for (const auto& a : channel->attrs)
      if (a.filename == filename) {
        *chn = channel.get();
        *attr = a.name.c_str();
        return 0;
      }
  // A device attribute is matched by its plain name. The null channel tells the caller that the
  // attribute belongs to the device itself.
  for (const auto& a : dev->attrs)
    if (a.name == filename) {
      *chn = nullptr;
      *attr = a.name.c_str();
      return 0;
    }
  // Neither output has been written on this path.
  return -EINVAL;
}

// The pointer is only stored for iio_device_get_data; nothing here frees or reads what it points
// to.
void iio_device_set_data(iio_device* dev, void* data) { dev->data = data; }
void* iio_device_get_data(const iio_device* dev) { return dev->data; }

// The board has no triggers.
bool iio_device_is_trigger(const iio_device* dev) { return dev->id.rfind("trigger", 0) == 0; }

int iio_device_get_trigger(const iio_device*, const iio_device** trigger) {
  // Cleared even though the call fails, so that a caller ignoring the result does not follow a
  // stale pointer.
  if (trigger != nullptr) *trigger = nullptr;
  return -ENOENT;
}

int iio_device_set_trigger(const iio_device*, const iio_device*) { return -ENOENT; }

// Bytes that one sample of the enabled channels takes. Two enabled 16-bit channels with a repeat
// of 1 give 16 / 8 * 1 twice, so 4 bytes; with no channel enabled the size is 0.
ssize_t iio_device_get_sample_size(const iio_device* dev) {
  // The injected fault wins before any channel is looked at.
  if (dev->context->settings.faults.sample_size_fail) return -EINVAL;
  ssize_t size = 0;
  for (const auto& channel : dev->channels)
    if (channel->enabled) size += channel->format.length / 8 * channel->format.repeat;
  return size;
}

// The register file behind direct_reg_access, through the debug attribute
// as libiio does it (so the trace shows each access): a write sends both
// numbers in hex; a read selects the address as a decimal number and
// takes the text read as a number.
int iio_device_reg_write(iio_device* dev, uint32_t address, uint32_t value) {
  // The longest text is "0xffffffff 0xffffffff", 21 characters and the terminator, so it is not
  // cut off.
  char text[32];
  std::snprintf(text, sizeof text, "0x%x 0x%x", static_cast<unsigned>(address), static_cast<unsigned>(value));
  const ssize_t result = iio_device_debug_attr_write(dev, "direct_reg_access", text);
  // A successful attribute write reports a count, which becomes 0 here because callers expect 0 or
  // a negative error.
  return result < 0 ? static_cast<int>(result) : 0;
}

int iio_device_reg_read(iio_device* dev, uint32_t address, uint32_t* value) {
  // The read takes two calls on one attribute, so no other register access may select a different
  // address between them. Widening to long long keeps addresses from 0x80000000 up positive.
  int result = iio_device_debug_attr_write_longlong(dev, "direct_reg_access", static_cast<long long>(address));
  if (result < 0) return result;
  long long read = 0;
  result = iio_device_debug_attr_read_longlong(dev, "direct_reg_access", &read);
  // The caller's value changes only on success, and takes the low 32 bits of the number read.
  if (result == 0) *value = static_cast<uint32_t>(read);
  return result;
}

const iio_device* iio_channel_get_device(const iio_channel* chn) { return chn->device; }
const char* iio_channel_get_id(const iio_channel* chn) { return chn->id.c_str(); }
const char* iio_channel_get_name(const iio_channel* chn) { return chn->name.empty() ? nullptr : chn->name.c_str(); }
bool iio_channel_is_output(const iio_channel* chn) { return chn->output; }
bool iio_channel_is_scan_element(const iio_channel* chn) { return chn->scan_index >= 0; }
// Index 0 is a valid scan position, so a channel without samples has to answer with a negative
// error.
long iio_channel_get_index(const iio_channel* chn) { return chn->scan_index >= 0 ? chn->scan_index : -ENOENT; }
bool iio_channel_is_enabled(const iio_channel* chn) { return chn->enabled; }
// Points at the channel's own format, which also feeds iio_device_get_sample_size.
const iio_data_format* iio_channel_get_data_format(const iio_channel* chn) { return &chn->format; }

unsigned int iio_channel_get_attrs_count(const iio_channel* chn) { return static_cast<unsigned int>(chn->attrs.size()); }
const char* iio_channel_get_attr(const iio_channel* chn, unsigned int index) { return attr_name_at(chn->attrs, index); }
const char* iio_channel_find_attr(const iio_channel* chn, const char* name) { return find_attr_name(chn->attrs, name); }

// The reverse of iio_device_identify_filename for one channel; a null or unknown attribute gives
// null.
const char* iio_channel_attr_get_filename(const iio_channel* chn, const char* attr) {
  if (attr != nullptr)
    for (const auto& a : chn->attrs)
      if (a.name == attr) return a.filename.c_str();
  return nullptr;
}

void iio_channel_set_data(iio_channel* chn, void* data) { chn->data = data; }
void* iio_channel_get_data(const iio_channel* chn) { return chn->data; }

// The channel type and modifier follow from the id, as the kernel names them.
iio_chan_type iio_channel_get_type(const iio_channel* chn) {
  static const struct {
    const char* prefix;
    iio_chan_type type;
  } kTypes[] = {{"altvoltage", IIO_ALTVOLTAGE}, {"voltage", IIO_VOLTAGE}, {"temp", IIO_TEMP},
                {"current", IIO_CURRENT},       {"power", IIO_POWER},     {"timestamp", IIO_TIMESTAMP}};
  // Searching backwards from position 0 tests the start of the id only. "altvoltage1" therefore
  // does not count as "voltage", and the digits after the prefix play no part.
  for (const auto& t : kTypes)
    if (chn->id.rfind(t.prefix, 0) == 0) return t.type;
  return IIO_CHAN_TYPE_UNKNOWN;
}

iio_modifier iio_channel_get_modifier(const iio_channel*) { return IIO_NO_MOD; }

namespace {

// The flag is changed outside the guard, so it holds even when the trace line cannot be built.
void set_enabled(iio_channel* chn, bool enabled, const char* operation) {
  // Only channels that carry samples take part in a buffer.
  if (chn->scan_index >= 0) chn->enabled = enabled;
  // A channel without a scan index keeps its flag but is traced all the same, for example as
  // "enable <device> <channel> out".
  guarded([&] {
    trace_line(chn->device->context, std::string(operation) + " " + chn->device->key + " " + chn->id + " " +
                                         direction_word(chn->output));
  });
}

}  // namespace

void iio_channel_enable(iio_channel* chn) { set_enabled(chn, true, "enable"); }
void iio_channel_disable(iio_channel* chn) { set_enabled(chn, false, "disable"); }
