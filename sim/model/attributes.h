// SPDX-License-Identifier: GPL-2.0-or-later
// The transceiver's attribute values and the rules its driver applies to
// them. Pure functions over a plain record, so they can be checked alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/clock_chain.h"
#include "model/fir_filter.h"

namespace iiosim {

// A sysfs file takes at most one page in one write; a longer one is
// refused with -EINVAL.
constexpr std::size_t kSysfsPageBytes = 4096;

enum class attr_id {
  rx_lo_frequency,
  tx_lo_frequency,
  rx_sampling_frequency,
  tx_sampling_frequency,
  rx_rf_bandwidth,
  tx_rf_bandwidth,
  rx_hardwaregain,
  tx_hardwaregain,
  rx_gain_control_mode,
  rx_rf_port_select,
  tx_rf_port_select,
  rx_filter_fir_en,
  tx_filter_fir_en,
  // The second receive and transmit paths of a two-channel board.
  rx2_hardwaregain,
  rx2_gain_control_mode,
  rx2_rf_port_select,
  tx2_hardwaregain,
  tx2_rf_port_select,
  // Device attributes of the transceiver.
  fir_config,
  rate_governor,
  // The streaming cores' rates (the transceiver's, or an eighth of it on
  // cores with the 8-fold decimation and interpolation).
  rx_core_sampling_frequency,
  tx_core_sampling_frequency,
};

// Where an attribute lives: DEVICE/CHANNEL/in|out/ATTR, or DEVICE/ATTR
// for a device attribute (no channel).
struct attr_place {
  attr_id id;
  const char* device;
  const char* channel;  // nullptr: a device attribute
  bool output;
  const char* attr;
};

const std::vector<attr_place>& attribute_places();
std::optional<attr_id> find_attribute(std::string_view device, std::string_view channel, bool output,
                                      std::string_view attr);
const attr_place& place_of(attr_id id);
// "ad9361-phy/voltage0/out/hardwaregain"
std::string attribute_path(const attr_place& place);

enum class gain_mode { manual, fast_attack, slow_attack, hybrid };

struct board_values {
  // The variant's LO band (the AD9363 is narrower); not kept in the state.
  std::int64_t rx_lo_min_hz = 70'000'000;
  std::int64_t tx_lo_min_hz = 46'875'001;
  std::int64_t lo_max_hz = 6'000'000'000;
  // Whether the streaming cores have the 8-fold decimation (receive) and
  // interpolation (transmit), as the board's table lists them; not kept.
  bool rx_core_has_x8 = false;
  bool tx_core_has_x8 = false;

  std::int64_t rx_lo_hz = 2'400'000'000;
  std::int64_t tx_lo_hz = 2'450'000'000;
  std::int64_t sampling_hz = 30'720'000;  // one clock for both directions
  std::int64_t rx_bandwidth_hz = 18'000'000;
  std::int64_t tx_bandwidth_hz = 18'000'000;
  std::int32_t tx_gain_mdb = -10'000;
  std::int32_t rx_manual_gain_db = 71;  // used in manual mode only
  gain_mode rx_mode = gain_mode::slow_attack;
  std::string rx_port = "A_BALANCED";
  std::string tx_port = "A";
  std::int32_t rx2_manual_gain_db = 71;
  gain_mode rx2_mode = gain_mode::slow_attack;
  std::string rx2_port = "A_BALANCED";
  std::int32_t tx2_gain_mdb = -10'000;
  std::string tx2_port = "A";
  bool rx_fir = false;  // filter_fir_en: the chain runs the loaded filter's factor
  bool tx_fir = false;
  fir_filter fir;
  // The streaming cores' factors, 1 or 8: they stay when the transceiver's
  // rate changes, and the cores run at that rate divided by them.
  int rx_core_factor = 1;
  int tx_core_factor = 1;
  iiosim::rate_governor governor = rate_governor::nominal;
  // The clocks as programmed for sampling_hz; what the rates read back.
  clock_chain chain = *compute_chain(30'720'000, 1, 1, rate_governor::nominal);
  // Attributes without a rule of their own, as written (DEVICE/.../ATTR -> text).
  std::map<std::string, std::string> kept;
};

// The board values of the AD9363 variant's LO band.
void use_ad9363_band(board_values& values);

// The FIR factor that sampling_frequency_available follows: the enabled
// RX filter's decimation, else the enabled TX filter's interpolation, else 1.
int enabled_fir_factor(const board_values& values);

// The rates the streaming cores run at (what their sampling_frequency reads).
std::int64_t rx_core_rate(const board_values& values);
std::int64_t tx_core_rate(const board_values& values);
// A core's sampling_frequency_available: the transceiver's rate and an
// eighth of it, as the HDL driver lists them.
std::string core_rates_available(std::int64_t transceiver_rate);

// 0 when the driver accepts the text, else -errno; values stay unchanged
// when it refuses.
int write_attribute(board_values& values, attr_id id, std::string_view text);

// in_out_voltage_filter_fir_en: both filters switched at once.
int write_both_filters(board_values& values, std::string_view text);

// The text a read returns (without the terminator).
std::string read_attribute(const board_values& values, attr_id id);

// The RX gain range for the current LO band.
struct gain_range {
  int min_db;
  int max_db;
};
gain_range rx_gain_range(std::int64_t rx_lo_hz);

// The values in the form a write accepts, in an order in which they can
// be written back (LOs before gains, the gain mode before a manual gain).
std::vector<std::pair<attr_id, std::string>> writable_form(const board_values& values);

// The attribute's place in that order: an attribute that governs another
// (a FIR filter the rate, an LO or the gain mode the RX gain) comes first.
int write_back_rank(attr_id id);

}  // namespace iiosim
