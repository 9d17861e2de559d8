// libiio entry points: contexts, devices and channels of the simulated board.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "objects.h"
#include "state_file.h"
#include "topology.h"

namespace iiosim {

// Creates simulated contexts from the environment and answers lookups of their devices and
// channels. Creation reads the settings, opens the trace, then the capture, loads saved values and
// builds the devices from the board layout, leaving out what a fault hides. The context owns its
// devices and they own their channels, so the pointers handed out here last until the context is
// destroyed. Lookups by name and changes to the enabled channels are traced; plain getters are
// not.
void trace_line(const iio_context* context, const std::string& line) {
  if (context->trace) context->trace->line(line);
}

void report(const std::string& message) {
  const std::string text = "iiosim: " + message + "\n";
  std::fputs(text.c_str(), stderr);
}

namespace {

void build_devices(iio_context* context) {
  const fault_set& faults = context->settings.faults;
  for (const device_layout& layout : board_devices()) {
    // A hidden device is not built at all, so lookups and the device count treat it as absent.
    if (faults.missing_devices.count(layout.id) != 0) continue;
    auto device = std::make_unique<iio_device>();
    device->context = context;
    device->id = layout.id;
    device->name = layout.name;
    for (const channel_layout& channel : layout.channels) {
      if (faults.missing_channels.count(channel_path(layout.id, channel.id, channel.output)) != 0) continue;
      // The channel keeps a plain pointer to its device. It stays valid when the unique_ptr is
      // moved into the context below, as the device itself does not move. A null name becomes an
      // empty string, which the getters turn back into nullptr.
      device->channels.push_back(std::make_unique<iio_channel>(
          iio_channel{device.get(), channel.id, channel.name != nullptr ? channel.name : "", channel.output,
                      channel.scan_index}));
    }
    context->devices.push_back(std::move(device));
  }
}

// Takes an empty trace when none is open. errno is set last, because writing the trace line could
// change it.
iio_context* fail_context(const std::shared_ptr<trace_log>& trace, int error_number) {
  if (trace) trace->line("context-local fail");
  errno = error_number;
  return nullptr;
}

}  // namespace

}  // namespace iiosim

using namespace iiosim;

// The environment is read afresh for every context, so one process can
// try several settings one after the other.
iio_context* iio_create_local_context(void) {
  settings_read read = read_settings_from_environment();
  std::shared_ptr<trace_log> trace;
  // The trace is opened before the settings error is looked at, so that a context refused for bad
  // settings still leaves its line there.
  if (!read.settings.trace_path.empty()) {
    std::string error;
    trace = trace_log::open(read.settings.trace_path, error);
    if (!trace) {
      report(error);
      return fail_context(nullptr, EINVAL);
    }
  }
  if (!read.error.empty()) {
    report(read.error);
    return fail_context(trace, EINVAL);
  }
  if (read.settings.faults.no_context) return fail_context(trace, ENOENT);

  auto context = std::make_unique<iio_context>();
  // The settings are moved out here, so later steps must read them from the context and not from
  // `read`.
  context->settings = std::move(read.settings);
  context->trace = trace;
  if (!context->settings.capture_prefix.empty()) {
    std::string error;
    context->capture = capture_recorder::open(context->settings.capture_prefix, error);
    if (!context->capture) {
      report(error);
      return fail_context(trace, EINVAL);
    }
  }
  if (!context->settings.state_path.empty()) {
    state_load loaded = load_state(context->settings.state_path);
    // Damage in the state file is only reported; creation goes on, unlike a trace or capture that
    // cannot be opened.
    if (!loaded.problem.empty())
      report("IIOSIM_STATE: \"" + context->settings.state_path + "\" is damaged (" + loaded.problem +
             "); starting from power-on values");
    context->values = loaded.values;
  }
  // Must follow the move of the settings, since the faults are read from the context.
  build_devices(context.get());
  trace_line(context.get(), "context-local ok");
  return context.release();
}

iio_context* iio_create_context_from_uri(const char* uri) {
  // Only the first six characters count: "local:" and "local:x" both open the board, while "local"
  // or a null uri gives ENOENT.
  if (uri != nullptr && std::strncmp(uri, "local:", 6) == 0) return iio_create_local_context();
  errno = ENOENT;
  return nullptr;
}

void iio_context_destroy(iio_context* ctx) {
  // Traced first, while the context and its trace still exist.
  trace_line(ctx, "destroy-context");
  delete ctx;
}

unsigned int iio_context_get_devices_count(const iio_context* ctx) {
  return static_cast<unsigned int>(ctx->devices.size());
}

iio_device* iio_context_get_device(const iio_context* ctx, unsigned int index) {
  // An index equal to the count is already past the end and gives nullptr.
  return index < ctx->devices.size() ? ctx->devices[index].get() : nullptr;
}

// Matches the id or the name, and the first device in layout order wins. `name` must not be null,
// as it is compared with and added to a std::string.
iio_device* iio_context_find_device(const iio_context* ctx, const char* name) {
  iio_device* found = nullptr;
  for (const auto& device : ctx->devices)
    if (device->id == name || device->name == name) {
      found = device.get();
      break;
    }
  trace_line(ctx, std::string("find-device ") + name + (found ? " ok" : " missing"));
  return found;
}

const iio_context* iio_device_get_context(const iio_device* dev) { return dev->context; }
const char* iio_device_get_id(const iio_device* dev) { return dev->id.c_str(); }
const char* iio_device_get_name(const iio_device* dev) { return dev->name.empty() ? nullptr : dev->name.c_str(); }

unsigned int iio_device_get_channels_count(const iio_device* dev) {
  return static_cast<unsigned int>(dev->channels.size());
}

iio_channel* iio_device_get_channel(const iio_device* dev, unsigned int index) {
  return index < dev->channels.size() ? dev->channels[index].get() : nullptr;
}

// The direction is part of the match, because an input and an output may share an id such as
// "voltage0". A channel without a name is matched by id alone; otherwise an empty search text
// would find it. The trace shows the id of the channel found, even when it was asked for by name,
// and the search text on a miss.
iio_channel* iio_device_find_channel(const iio_device* dev, const char* name, bool output) {
  iio_channel* found = nullptr;
  for (const auto& channel : dev->channels)
    if (channel->output == output && (channel->id == name || (!channel->name.empty() && channel->name == name))) {
      found = channel.get();
      break;
    }
  trace_line(dev->context, "find-channel " + dev->id + " " + (found ? found->id : std::string(name)) + " " +
                               direction_word(output) + (found ? " ok" : " missing"));
  return found;
}

// Adds one word for each enabled channel, so two channels give 4 bytes and none gives 0. A new
// buffer arrives at the same size from its mask, and the two must agree.
ssize_t iio_device_get_sample_size(const iio_device* dev) {
  if (dev->context->settings.faults.sample_size_fail) return -EINVAL;
  ssize_t size = 0;
  for (const auto& channel : dev->channels)
    if (channel->enabled) size += kScanWordBytes;
  return size;
}

const iio_device* iio_channel_get_device(const iio_channel* chn) { return chn->device; }
const char* iio_channel_get_id(const iio_channel* chn) { return chn->id.c_str(); }
const char* iio_channel_get_name(const iio_channel* chn) { return chn->name.empty() ? nullptr : chn->name.c_str(); }
bool iio_channel_is_output(const iio_channel* chn) { return chn->output; }
// A negative index marks a channel that carries no samples.
bool iio_channel_is_scan_element(const iio_channel* chn) { return chn->scan_index >= 0; }
long iio_channel_get_index(const iio_channel* chn) { return chn->scan_index; }
bool iio_channel_is_enabled(const iio_channel* chn) { return chn->enabled; }

namespace {

void set_enabled(iio_channel* chn, bool enabled, const char* operation) {
  // Only channels that carry samples take part in a buffer.
  if (chn->scan_index >= 0) chn->enabled = enabled;
  // Written even when the request had no effect, so an "enable" line does not prove that the
  // channel is enabled.
  trace_line(chn->device->context, std::string(operation) + " " + chn->device->id + " " + chn->id + " " +
                                       direction_word(chn->output));
}

}  // namespace

void iio_channel_enable(iio_channel* chn) { set_enabled(chn, true, "enable"); }
void iio_channel_disable(iio_channel* chn) { set_enabled(chn, false, "disable"); }
