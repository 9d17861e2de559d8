// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/board_rules.h"

#include <cerrno>
#include <vector>

#include "model/value_text.h"

namespace iiosim {

namespace {

// The rules that the transceiver model applies (attributes.h).
template <attr_id id>
std::string read_modelled(const board_values& values) {
  // The id is a template argument, not a parameter, so each attribute gets a plain function of its
  // own whose address fits the bare pointers of attribute_rule, which have no room for extra
  // state.
  return read_attribute(values, id);
}
// The write twin of read_modelled; the 0 or -errno of write_attribute is passed on unchanged, as
// the write slot of a rule requires.
template <attr_id id>
int write_modelled(board_values& values, std::string_view text) {
  return write_attribute(values, id, text);
}
// Expands to two expressions with a comma between them, so one use fills the read and the write
// slot of a row, in that order. MODELLED(fir_config) gives read_modelled<attr_id::fir_config>,
// write_modelled<attr_id::fir_config>.
#define MODELLED(id) read_modelled<attr_id::id>, write_modelled<attr_id::id>

// The gain range of the RX LO's band, as the driver lists it.
std::string rx_gain_available(const board_values& values) {
  // Both RX channels use this function and there is one RX LO, so their two files list the same
  // range. It is worked out on each read and so follows a retuned LO.
  const gain_range range = rx_gain_range(values.rx_lo_hz);
  // The form is "[min step max]" with a step of 1 dB.
  return "[" + std::to_string(range.min_db) + " 1 " + std::to_string(range.max_db) + "]";
}

// The range follows the factor of the enabled filter.
std::string sampling_available(const board_values& values) {
  // The RX and the TX file both show this text. Factor 1 gives "[2083333 1 61440000]", factor 4
  // gives "[520833 1 30720000]".
  return sampling_range_text(enabled_fir_factor(values));
}

// One file for both filters, switched together.
std::string read_both_fir(const board_values& values) { return values.rx_fir && values.tx_fir ? "1" : "0"; }
// One call switches both filters, so that a refusal leaves the pair as it was instead of half
// switched. The read above answers "1" only while both are on; a single enabled filter reads as
// "0".
int write_both_fir(board_values& values, std::string_view text) {
  return write_both_filters(values, text);
}

// The unused parameter is there to match the type of the read pointer.
std::string read_quiet_rssi(const board_values&) { return kQuietRssi; }

// The cores with the 8-fold stage list the transceiver's rate and an eighth.
std::string rx_core_rates_available(const board_values& values) { return core_rates_available(values.chain.rx_rate); }
// Each direction takes its own rate from the chain. These are the rates the dividers really make,
// so a request of 2400000 appears here as 2399999.
std::string tx_core_rates_available(const board_values& values) { return core_rates_available(values.chain.tx_rate); }

// Only formats the clocks already held in values.chain; nothing is computed again on a read.
std::string read_rx_path_rates(const board_values& values) { return rx_path_text(values.chain); }
std::string read_tx_path_rates(const board_values& values) { return tx_path_text(values.chain); }

// The table is a local static, built on the first call and not changed afterwards. That keeps the
// row pointers handed out by find_rule valid until the process ends.
const std::vector<attribute_rule>& rules() {
  // A row is device, file, read, write. The device is part of the key because names repeat:
  // in_voltage_sampling_frequency exists on ad9361-phy and on cf-ad9361-lpc, with a different
  // setting behind each.
  static const std::vector<attribute_rule> table = {
      {"ad9361-phy", "out_altvoltage0_RX_LO_frequency", MODELLED(rx_lo_frequency)},
      {"ad9361-phy", "out_altvoltage1_TX_LO_frequency", MODELLED(tx_lo_frequency)},
      {"ad9361-phy", "in_voltage_sampling_frequency", MODELLED(rx_sampling_frequency)},
      {"ad9361-phy", "out_voltage_sampling_frequency", MODELLED(tx_sampling_frequency)},
      {"ad9361-phy", "in_voltage_sampling_frequency_available", sampling_available, nullptr},
      {"ad9361-phy", "out_voltage_sampling_frequency_available", sampling_available, nullptr},
      {"ad9361-phy", "in_voltage_rf_bandwidth", MODELLED(rx_rf_bandwidth)},
      {"ad9361-phy", "out_voltage_rf_bandwidth", MODELLED(tx_rf_bandwidth)},
      {"ad9361-phy", "in_voltage0_hardwaregain", MODELLED(rx_hardwaregain)},
      {"ad9361-phy", "in_voltage0_hardwaregain_available", rx_gain_available, nullptr},
      {"ad9361-phy", "out_voltage0_hardwaregain", MODELLED(tx_hardwaregain)},
      {"ad9361-phy", "in_voltage0_gain_control_mode", MODELLED(rx_gain_control_mode)},
      {"ad9361-phy", "in_voltage0_rf_port_select", MODELLED(rx_rf_port_select)},
      {"ad9361-phy", "out_voltage0_rf_port_select", MODELLED(tx_rf_port_select)},
      {"ad9361-phy", "in_voltage1_hardwaregain", MODELLED(rx2_hardwaregain)},
      {"ad9361-phy", "in_voltage1_hardwaregain_available", rx_gain_available, nullptr},
      {"ad9361-phy", "in_voltage1_gain_control_mode", MODELLED(rx2_gain_control_mode)},
      {"ad9361-phy", "in_voltage1_rf_port_select", MODELLED(rx2_rf_port_select)},
      {"ad9361-phy", "out_voltage1_hardwaregain", MODELLED(tx2_hardwaregain)},
      {"ad9361-phy", "out_voltage1_rf_port_select", MODELLED(tx2_rf_port_select)},
      {"ad9361-phy", "in_voltage_filter_fir_en", MODELLED(rx_filter_fir_en)},
      {"ad9361-phy", "out_voltage_filter_fir_en", MODELLED(tx_filter_fir_en)},
      {"ad9361-phy", "in_out_voltage_filter_fir_en", read_both_fir, write_both_fir},
      {"ad9361-phy", "in_voltage0_rssi", read_quiet_rssi, nullptr},
      {"ad9361-phy", "in_voltage1_rssi", read_quiet_rssi, nullptr},
      {"ad9361-phy", "filter_fir_config", MODELLED(fir_config)},
      {"ad9361-phy", "trx_rate_governor", MODELLED(rate_governor)},
      {"ad9361-phy", "rx_path_rates", read_rx_path_rates, nullptr},
      {"ad9361-phy", "tx_path_rates", read_tx_path_rates, nullptr},
      {"cf-ad9361-lpc", "in_voltage_sampling_frequency", MODELLED(rx_core_sampling_frequency)},
      {"cf-ad9361-lpc", "in_voltage_sampling_frequency_available", rx_core_rates_available, nullptr},
      // The DDS tones run at the DAC core's rate: one setting for both files.
      {"cf-ad9361-dds-core-lpc", "out_voltage_sampling_frequency", MODELLED(tx_core_sampling_frequency)},
      {"cf-ad9361-dds-core-lpc", "out_altvoltage_sampling_frequency", MODELLED(tx_core_sampling_frequency)},
      {"cf-ad9361-dds-core-lpc", "out_voltage_sampling_frequency_available", tx_core_rates_available, nullptr},
  };
  return table;
}

}  // namespace

// Both names must match exactly, and the first matching row wins. A null result is not an error:
// it means that the attribute simply keeps what is written.
const attribute_rule* find_rule(std::string_view device, std::string_view file) {
  // The loop variable has to be a reference, since the address of the row itself is returned; the
  // address of a copy would dangle.
  for (const auto& rule : rules())
    if (device == rule.device && file == rule.file) return &rule;
  return nullptr;
}

}  // namespace iiosim
