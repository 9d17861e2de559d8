// SPDX-License-Identifier: GPL-2.0-or-later
#include "AD9361_config.h"

#include <cstdio>
#include <cstdlib>

iio_context* context = nullptr;
iio_device* phy_device = nullptr;

void context_init() {
  ctx_local(&context);
  ctx_find_device(context, &phy_device, "ad9361-phy");
}

namespace {

struct unit_names {
  const char* stream_device;
  port_dir direction;
  const char* port;
  const char* lo_channel;
};

void unit_init(RF_unit* unit, const unit_names& names) {
  // The first unit set up opens the shared context and phy_device; a second unit reuses them.
  if (context == nullptr || phy_device == nullptr) context_init();
  ctx_find_device(context, &unit->stream_device, names.stream_device);
  dev_find_channel(phy_device, &unit->rf_channel, "voltage0", names.direction);
  ch_attr_write_str(unit->rf_channel, "rf_port_select", names.port);
  // Always OUTPUT, even for a receive unit: the board lists both LO channels, altvoltage0 and
  // altvoltage1, as outputs.
  dev_find_channel(phy_device, &unit->lo_channel, names.lo_channel, OUTPUT);
  dev_find_channel(unit->stream_device, &unit->channel_i, "voltage0", names.direction);
  dev_find_channel(unit->stream_device, &unit->channel_q, "voltage1", names.direction);
  // Both channels must be enabled before RF_unit_create_buffer runs, because libiio lays out a
  // buffer for the channels enabled at its creation.
  iio_channel_enable(unit->channel_i);
  iio_channel_enable(unit->channel_q);
}

}  // namespace

void TX_unit_init(RF_unit* unit) {
  unit_init(unit, {"cf-ad9361-dds-core-lpc", OUTPUT, "A", "altvoltage1"});
}

void RX_unit_init(RF_unit* unit) {
  unit_init(unit, {"cf-ad9361-lpc", INPUT, "A_BALANCED", "altvoltage0"});
}

void RF_unit_create_buffer(RF_unit* unit, long long samples, uint8_t cyclic) {
  dev_create_buffer(unit->stream_device, &unit->buffer, static_cast<size_t>(samples), cyclic != 0);
}

// Null handles are skipped and the unit is zeroed at the end, so a unit only partly set up, or
// already disabled, can be passed in.
void RF_unit_disable(RF_unit* unit) {
  std::puts(" (*) Destroying buffer");
  if (unit->buffer != nullptr) iio_buffer_destroy(unit->buffer);
  std::puts(" (*) Disabling streaming channels");
  if (unit->channel_i != nullptr) iio_channel_disable(unit->channel_i);
  if (unit->channel_q != nullptr) iio_channel_disable(unit->channel_q);
  *unit = RF_unit{};
  std::puts(" (OK) RF unit disabled");
}

// A check that fails while shutdown runs (a failed read in the report)
// comes back here; it then finishes the steps not yet done instead of
// starting over, so nothing is printed or released twice.
void shutdown() {
  static int stage = 0;
  if (stage == 0) {
    // Each stage is advanced before its work. If print_config fails a check and re-enters with
    // stage 1, the report is skipped, the units and the context are released, and exit ends the
    // program without returning to the outer call.
    stage = 1;
    std::puts("\n (/) SHUTDOWN");
#ifdef AD9361_REPORT_HOOK
    print_config();
#endif
  }
  if (stage == 1) {
    stage = 2;
    disable_RF_units();
  }
  if (stage == 2) {
    stage = 3;
    // The context goes last, since the units' buffers and channels belong to it.
    std::puts(" (*) Destroying context");
    if (context != nullptr) iio_context_destroy(context);
  }
  std::exit(exitCode);
}
