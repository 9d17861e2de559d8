// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: the library, context creation and the context's
// own calls.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/attr_access.h"
#include "core/cable_link.h"
#include "host/safe_files.h"
#include "host/state_file.h"
#include "libiio/context_xml.h"
#include "libiio/discovery.h"
#include "libiio/entry_guard.h"
#include "model/register_access.h"
#include "model/topology.h"
#include "model/usb_identity.h"
#include "stream/data_format.h"

namespace iiosim {

void trace_line(const iio_context* context, const std::string& line) {
  if (context->trace) context->trace->line(line);
}

void report(const std::string& message) {
  const std::string text = "iiosim: " + message + "\n";
  std::fputs(text.c_str(), stderr);
}

namespace {

constexpr unsigned kLibraryMajor = 0, kLibraryMinor = 24;
constexpr const char* kGitTag = "iiosim";

std::unique_ptr<iio_channel> build_channel(iio_device* device, const table_channel& layout) {
  auto channel = std::make_unique<iio_channel>();
  channel->device = device;
  channel->id = layout.id;
  channel->name = layout.name;
  channel->output = layout.output;
  channel->scan_index = layout.scan_index;
  if (!layout.format.empty()) parse_data_format(layout.format, channel->format);
  channel->attrs = layout.attrs;
  return channel;
}

void build_devices(iio_context* context) {
  const fault_set& faults = context->settings.faults;
  for (const table_device& layout : context->board->devices) {
    const std::string key = device_key(layout);
    if (faults.missing_devices.count(key) != 0) continue;
    auto device = std::make_unique<iio_device>();
    device->context = context;
    device->id = layout.id;
    device->name = layout.name;
    device->key = key;
    device->board_index = static_cast<unsigned>(&layout - context->board->devices.data());
    for (const table_channel& channel : layout.channels) {
      if (faults.missing_channels.count(channel_path(key, channel.id, channel.output)) != 0) continue;
      device->channels.push_back(build_channel(device.get(), channel));
    }
    device->attrs = layout.attrs;
    device->buffer_attrs = layout.buffer_attrs;
    device->debug_attrs = layout.debug_attrs;
    // What the board showed of the register selected at power-on (address
    // 0) is that register's value.
    if (const table_attr* reg = find_table_attr(layout.debug_attrs, "direct_reg_access")) {
      register_place place;
      if (place_register(register_driver_of(device->name), 0, place) == 0)
        (place.bank == register_bank::spi ? context->spi_registers : device->registers)[place.offset] =
            stored_register_value(place.bank, static_cast<std::uint32_t>(std::strtoul(reg->value.c_str(), nullptr, 0)));
    }
    context->devices.push_back(std::move(device));
  }
}

iio_context* fail_context(const std::shared_ptr<trace_log>& trace, int error_number) {
  if (trace) trace->line("context-local fail");
  errno = error_number;
  return nullptr;
}

// The board's values come from the file only for the context that starts
// the board; one joining a live board only checks it.
void load_state_file(iio_context* context, bool starts_board) {
  const std::string& path = context->settings.state_path;
  state_load loaded = load_state(path, context->values,
                                 [context](board_values& values, const std::string& key, const std::string& value) {
                                   return restore_state_line(*context, values, key, value);
                                 });
  // A file that cannot be read whole is never replaced: the settings it
  // holds are the user's, even when one line of it is wrong.
  if (!loaded.problem.empty()) {
    report("IIOSIM_STATE: \"" + shown_text(path, 4096) + "\" is damaged or unreadable (" + loaded.problem + "); " +
           (starts_board ? "running from power-on values" : "the board keeps its values") +
           ", and changes are not saved to it");
    context->save_state = false;
  }
  if (starts_board) context->values = loaded.values;
}

// libiio's USB backend waits longer than the local one by default.
constexpr unsigned kUsbTimeoutMs = 5000;

// What libiio's USB backend adds to the board's own context attributes.
void add_usb_attrs(iio_context& context, const usb_identity& usb) {
  std::string serial;
  for (const auto& [name, value] : context.attrs)
    if (name == "hw_serial") serial = value;
  context.attrs.insert(context.attrs.end(), {{"uri", usb_uri(usb)},
                                             {"usb,idVendor", usb_id_text(usb.vendor_id)},
                                             {"usb,idProduct", usb_id_text(usb.product_id)},
                                             {"usb,vendor", usb.manufacturer},
                                             {"usb,product", usb.product},
                                             {"usb,serial", serial}});
}

// The environment is read afresh for every context, so one process can
// try several settings one after the other. A usb: context is the same
// board as local: (the same named board, so they share its values), seen
// through the USB backend.
iio_context* create_board_context(board_backend backend) {
  settings_read read = read_settings_from_environment();
  std::shared_ptr<trace_log> trace;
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
  context->settings = std::move(read.settings);
  context->board = context->settings.board;
  context->board_name = context->settings.board_name;
  context->link = local_board_link(context->board_name);
  context->samples.restart_from(context->link->origin);
  context->attrs = context->board->context_attrs;
  context->backend = backend;
  if (backend == board_backend::usb) {
    if (const usb_identity* usb = usb_identity_of(context->board_name)) add_usb_attrs(*context, *usb);
    context->timeout_ms = kUsbTimeoutMs;
  }
  context->trace = trace;
  context->values = power_on_values(*context);
  if (!context->settings.capture_prefix.empty()) {
    std::string error;
    context->capture = capture_recorder::open(context->settings.capture_prefix, error);
    if (!context->capture) {
      report(error);
      return fail_context(trace, EINVAL);
    }
  }
  if (context->settings.playback) {
    std::string error;
    context->playback = load_recording(*context->settings.playback, error);
    if (!context->playback) {
      report(error);
      return fail_context(trace, EINVAL);
    }
  }
  build_devices(context.get());
  // The document never changes: built once here, every thread reads it as is.
  context->xml = context_xml(*context);
  std::string error;
  if (const int failed = join_shared_board(*context,
                                           [](iio_context& user, bool first) {
                                             if (!user.settings.state_path.empty()) load_state_file(&user, first);
                                           },
                                           error)) {
    if (failed != ENOMEM) report(error);
    return fail_context(trace, failed == ENOMEM ? ENOMEM : EINVAL);
  }
  join_board_cable(*context);
  trace_line(context.get(), "context-local ok");
  return context.release();
}

iio_context* bad_usb_uri(const char* uri, int error_number) {
  std::fprintf(stderr, "ERROR: Bad URI: '%s'\n", uri);
  errno = error_number;
  return nullptr;
}

// "usb:" alone is the one board a usb scan finds; "usb:BUS.ADDRESS[.INTERFACE]"
// the board at that place, through its IIO interface.
iio_context* create_usb_context(const char* uri) {
  const std::string_view place = std::string_view(uri).substr(4);
  if (place.empty()) {
    std::vector<found_context> found;
    if (scan_backends("usb", found) != 1) return bad_usb_uri(uri, ENXIO);
    return create_usb_context(found.front().uri.c_str());
  }
  usb_address address;
  if (!parse_usb_address(place, address)) return bad_usb_uri(uri, EINVAL);
  const settings_read read = read_settings_from_environment();
  if (!read.error.empty()) return create_board_context(board_backend::usb);  // which says what is wrong
  const usb_identity* usb = usb_identity_of(read.settings.board_name);
  if (usb == nullptr || address.bus != usb->bus || address.address != usb->address) {
    errno = ENODEV;
    return nullptr;
  }
  // The device's other functions (network, storage, serial) are not
  // modelled: their interfaces are as absent as any other number.
  if (address.interface != usb->interface) {
    errno = ENXIO;
    return nullptr;
  }
  return create_board_context(board_backend::usb);
}

}  // namespace

}  // namespace iiosim

using namespace iiosim;

iio_context* iio_create_local_context(void) {
  return guarded([] { return create_board_context(board_backend::local); });
}

// As libiio: the network context that IIOD_REMOTE names (an empty one
// meaning "look for one"), else the local one.
iio_context* iio_create_default_context(void) {
  if (const char* remote = std::getenv("IIOD_REMOTE")) return iio_create_network_context(*remote ? remote : nullptr);
  return iio_create_local_context();
}

// The local and USB backends are here; every other URI fails with ENOSYS.
iio_context* iio_create_context_from_uri(const char* uri) {
  if (uri != nullptr && std::strncmp(uri, "local:", 6) == 0) return iio_create_local_context();
  if (uri != nullptr && std::strncmp(uri, "usb:", 4) == 0)
    return guarded([uri] { return create_usb_context(uri); });
  errno = ENOSYS;
  return nullptr;
}

iio_context* iio_create_network_context(const char*) {
  errno = ENOSYS;
  return nullptr;
}

// No XML backend: the one document taken is the board's own description,
// which gives the board (iio_genxml checks its output that way).
iio_context* iio_create_xml_context_mem(const char* xml, size_t len) {
  std::string_view text(xml != nullptr ? xml : "", xml != nullptr ? len : 0);
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.remove_suffix(1);
  // The document of a usb: context names that backend.
  const board_backend backend =
      text.find("<context name=\"usb\"") != std::string_view::npos ? board_backend::usb : board_backend::local;
  iio_context* board = guarded([backend] { return create_board_context(backend); });
  if (board == nullptr) return nullptr;
  if (text == iio_context_get_xml(board)) return board;
  iio_context_destroy(board);
  errno = ENOSYS;
  return nullptr;
}

iio_context* iio_create_xml_context(const char* xml_file) {
  return guarded([&]() -> iio_context* {
    std::string text;
    bool absent = false;
    if (xml_file == nullptr || !read_regular_file(xml_file, kMaxStateBytes, text, absent).empty() || absent) {
      errno = absent ? ENOENT : EINVAL;
      return nullptr;
    }
    return iio_create_xml_context_mem(text.data(), text.size());
  });
}

iio_context* iio_context_clone(const iio_context* ctx) {
  return guarded([ctx] { return create_board_context(ctx->backend); });
}

// The context goes even when its trace line cannot be made.
void iio_context_destroy(iio_context* ctx) {
  guarded([ctx] { trace_line(ctx, "destroy-context"); });
  for (const auto& device : ctx->devices)
    if (device->buffer != nullptr) iio_buffer_destroy(device->buffer);
  delete ctx;
}

const char* iio_context_get_xml(const iio_context* ctx) { return ctx->xml.c_str(); }

const char* iio_context_get_name(const iio_context* ctx) { return backend_name(ctx->backend); }

const char* iio_context_get_description(const iio_context* ctx) {
  return ctx->board_name == "pluto" ? "iiosim simulated AD9363 board (one receive, one transmit channel)"
                                    : "iiosim simulated AD9361 board (two receive, two transmit channels)";
}

int iio_context_get_version(const iio_context*, unsigned int* major, unsigned int* minor, char git_tag[8]) {
  return iio_library_get_version(major, minor, git_tag), 0;
}

unsigned int iio_context_get_attrs_count(const iio_context* ctx) { return static_cast<unsigned int>(ctx->attrs.size()); }

int iio_context_get_attr(const iio_context* ctx, unsigned int index, const char** name, const char** value) {
  if (index >= ctx->attrs.size()) return -EINVAL;
  if (name != nullptr) *name = ctx->attrs[index].first.c_str();
  if (value != nullptr) *value = ctx->attrs[index].second.c_str();
  return 0;
}

const char* iio_context_get_attr_value(const iio_context* ctx, const char* name) {
  if (name == nullptr) return nullptr;  // no attribute has no name
  for (const auto& [key, value] : ctx->attrs)
    if (key == name) return value.c_str();
  return nullptr;
}

int iio_context_set_timeout(iio_context* ctx, unsigned int timeout_ms) {
  ctx->timeout_ms = timeout_ms;
  return 0;
}

unsigned int iio_context_get_devices_count(const iio_context* ctx) {
  return static_cast<unsigned int>(ctx->devices.size());
}

iio_device* iio_context_get_device(const iio_context* ctx, unsigned int index) {
  return index < ctx->devices.size() ? ctx->devices[index].get() : nullptr;
}

// The trace names the device asked for, as the programs name them.
iio_device* iio_context_find_device(const iio_context* ctx, const char* name) {
  return guarded([&] {
    iio_device* found = nullptr;
    if (name != nullptr)
      for (const auto& device : ctx->devices)
        if (device->id == name || device->name == name) {
          found = device.get();
          break;
        }
    trace_line(ctx, std::string("find-device ") + (name ? name : "") + (found ? " ok" : " missing"));
    return found;
  });
}

void iio_library_get_version(unsigned int* major, unsigned int* minor, char git_tag[8]) {
  if (major != nullptr) *major = kLibraryMajor;
  if (minor != nullptr) *minor = kLibraryMinor;
  if (git_tag != nullptr) {
    std::strncpy(git_tag, kGitTag, 7);
    git_tag[7] = '\0';
  }
}

unsigned int iio_get_backends_count(void) { return 2; }

const char* iio_get_backend(unsigned int index) {
  return index == 0 ? "local" : index == 1 ? "usb" : nullptr;
}

bool iio_has_backend(const char* backend) {
  return backend != nullptr && (std::strcmp(backend, "local") == 0 || std::strcmp(backend, "usb") == 0);
}

void iio_strerror(int err, char* dst, size_t len) {
  if (dst == nullptr || len == 0) return;
  // The system's message and the number, as libiio prints them; a number
  // without a message is named as the C library names it.
  const int code = err < 0 ? -err : err;
  if (const char* message = strerrordesc_np(code))
    std::snprintf(dst, len, "%s (%d)", message, err);
  else
    std::snprintf(dst, len, "Unknown error %d", err);
}
