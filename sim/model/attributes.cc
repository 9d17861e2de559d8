// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/attributes.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "model/value_text.h"

namespace iiosim {

namespace {

// Turns attribute text into changes of board_values and board_values back into text.
// write_attribute strips the newline and hands the text to the writer for that id, which returns 0
// or a negative errno; read_attribute gives the text a client reads. The filters' factors feed the
// clock chain, the chain's rates feed the core rates, and the receive LO sets the gain range, so
// one write can move what others read. writable_form lists the writes that bring a state back, in
// the order write_back_rank gives. Nothing here locks, so callers that share a board_values must
// serialise their calls.
constexpr std::int64_t kBandwidthMin = 200'000, kBandwidthMax = 56'000'000;
// In thousandths of a decibel: 89.75 dB at most, in steps of 0.25 dB, which makes 359 steps below
// 0 dB.
constexpr std::int32_t kTxAttenMaxMdb = 89'750, kTxStepMdb = 250;

// Used in both directions, by write_gain_mode to find the mode and by gain_mode_name to find the
// text.
constexpr std::array<std::pair<gain_mode, const char*>, 4> kGainModes = {{
    {gain_mode::manual, "manual"},
    {gain_mode::fast_attack, "fast_attack"},
    {gain_mode::slow_attack, "slow_attack"},
    {gain_mode::hybrid, "hybrid"},
}};

constexpr std::array<const char*, 12> kRxPorts = {
    "A_BALANCED", "B_BALANCED", "C_BALANCED", "A_N", "A_P", "B_N",
    "B_P", "C_N", "C_P", "TX_MONITOR1", "TX_MONITOR2", "TX_MONITOR1_2"};
constexpr std::array<const char*, 2> kTxPorts = {"A", "B"};

// The driver reads the LO with kstrtoull, then checks the band.
int write_lo(std::int64_t& lo, std::int64_t min, std::int64_t max, std::string_view text) {
  std::uint64_t hz = 0;
  // The parser's own error code goes back to the caller; -EINVAL for the band is a separate case.
  if (const int result = parse_kernel_ull(text, hz); result < 0) return result;
  // Compared as unsigned before the conversion, because a number above the signed range would turn
  // negative: 18446744073709551615 would become -1. Both ends of the band are allowed.
  if (hz < static_cast<std::uint64_t>(min) || hz > static_cast<std::uint64_t>(max)) return -EINVAL;
  lo = static_cast<std::int64_t>(hz);
  return 0;
}

int write_rx_lo(board_values& values, std::string_view text) {
  const int result = write_lo(values.rx_lo_hz, values.rx_lo_min_hz, values.lo_max_hz, text);
  // A manual gain stays inside the range of the new band.
  const gain_range range = rx_gain_range(values.rx_lo_hz);
  // With 73 dB set at 1 GHz, a move to 2.4 GHz leaves 71. Moving back does not restore the 73.
  // After a refused write the LO is the old one, so the clamp uses the old band.
  values.rx_manual_gain_db = std::clamp(values.rx_manual_gain_db, range.min_db, range.max_db);
  values.rx2_manual_gain_db = std::clamp(values.rx2_manual_gain_db, range.min_db, range.max_db);
  return result;
}

// The factors the clock chain runs with the filters as they are set.
int rx_factor(const board_values& values) { return values.rx_fir ? values.fir.rx_dec : 1; }
// A filter that is off counts as 1, whatever factor its loaded configuration names.
int tx_factor(const board_values& values) { return values.tx_fir ? values.fir.tx_int : 1; }

// Programs the chain for `hz` with the filters as set; -EINVAL, and
// nothing changed, where no divider set takes it.
int program_chain(board_values& values, std::int64_t hz) {
  const auto chain = compute_chain(hz, rx_factor(values), tx_factor(values), values.governor);
  if (!chain) return -EINVAL;
  // The requested rate is kept beside the chain because switch_filters programs the chain again
  // from it and writable_form saves it. Reads of the rate come from the chain.
  values.sampling_hz = hz;
  values.chain = *chain;
  return 0;
}

// The IIO core's fixed-point form; the driver drops the fraction.
int write_sampling(board_values& values, std::string_view text) {
  const auto micro = parse_fixpoint_micro(text);
  // The sign is checked before the fraction is dropped; otherwise "-0.5" would become 0 and pass
  // as a rate.
  if (!micro || *micro < 0) return -EINVAL;
  return program_chain(values, *micro / 1'000'000);
}

// The kernel's strtobool reads the first character (1/y/Y, 0/n/N), or two
// after an 'o' (on, of, any case), and nothing after them.
std::optional<bool> parse_kernel_bool(std::string_view text) {
  // Empty text has no first character to read, so it is refused before the switch.
  if (text.empty()) return std::nullopt;
  switch (text[0]) {
    case '1': case 'y': case 'Y': return true;
    case '0': case 'n': case 'N': return false;
    case 'o': case 'O':
      // A lone 'o' is refused. With a second letter the rest is ignored, so "one" reads as true.
      if (text.size() < 2) return std::nullopt;
      if (text[1] == 'n' || text[1] == 'N') return true;
      if (text[1] == 'f' || text[1] == 'F') return false;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// What enabling a filter checks against the loaded configuration and the
// chain it runs in: the factor, the taps the clocks leave time for.
bool rx_filter_fits(const board_values& values) {
  // Reads the chain as well as the filter, so the chain must already be programmed with this
  // filter's factor.
  const fir_filter& f = values.fir;
  if (f.rx_dec != 1 && f.rx_dec != 2 && f.rx_dec != 4) return false;
  // Above 320 MHz the tap limit is worked out from half the ADC clock.
  const std::int64_t adc = values.chain.adc > 320'000'000 ? values.chain.adc / 2 : values.chain.adc;
  // Sixteen taps for each whole clock per output sample: an ADC clock of 491,520,000 is halved to
  // 245,760,000, which at a rate of 30,720,000 gives 8 clocks and so 128 taps.
  return f.rx_taps <= 16 * (adc / values.chain.rx_rate);
}
// The transmit side has no halving, but without interpolation the filter is held to 64 taps. A DAC
// clock of 122,880,000 at a rate of 30,720,000 gives 4 clocks, which is 64 taps too.
bool tx_filter_fits(const board_values& values) {
  const fir_filter& f = values.fir;
  if (f.tx_int != 1 && f.tx_int != 2 && f.tx_int != 4) return false;
  if (f.tx_int == 1 && f.tx_taps > 64) return false;
  return f.tx_taps <= 16 * (values.chain.dac / values.chain.tx_rate);
}

// Switches the filters and programs the chain again at the current rate
// with their factors; a switch the filter or the chain cannot take is
// -EINVAL and leaves everything as it was.
int switch_filters(board_values& values, std::optional<bool> rx, std::optional<bool> tx) {
  // All steps work on a copy, so a failure at any of them leaves the caller's values alone. An
  // absent rx or tx keeps that filter's switch as it is.
  board_values changed = values;
  if (rx) changed.rx_fir = *rx;
  if (tx) changed.tx_fir = *tx;
  // Comes before the fit checks, because they read the clocks this produces.
  if (program_chain(changed, values.sampling_hz) < 0) return -EINVAL;
  // Checks the filters this call asks to have on; switching one off needs no fit.
  if ((rx && *rx && !rx_filter_fits(changed)) || (tx && *tx && !tx_filter_fits(changed))) return -EINVAL;
  values = changed;
  return 0;
}

// The two flags say which filters the text applies to. The one left out is passed on as absent,
// which differs from false: false would switch it off.
int write_fir(board_values& values, bool rx, bool tx, std::string_view text) {
  const auto on = parse_kernel_bool(text);
  if (!on) return -EINVAL;
  return switch_filters(values, rx ? on : std::nullopt, tx ? on : std::nullopt);
}

// The driver checks a configuration's factors only when a filter runs it.
int write_fir_config(board_values& values, std::string_view text) {
  // A copy again, since the text may fail to load or the loaded filter may not fit the chain.
  board_values changed = values;
  if (load_fir_config(changed.fir, text) < 0) return -EINVAL;
  // A filter in use runs the new configuration at once.
  if (changed.rx_fir || changed.tx_fir) {
    // Asking for "on" again for a filter that is already on makes switch_filters program the chain
    // with the new factors and check the new taps. A filter that is off stays absent and
    // unchecked.
    const std::optional<bool> rx = changed.rx_fir ? std::optional<bool>(true) : std::nullopt;
    const std::optional<bool> tx = changed.tx_fir ? std::optional<bool>(true) : std::nullopt;
    if (switch_filters(changed, rx, tx) < 0) return -EINVAL;
  }
  values = changed;
  return 0;
}

// A core with the 8-fold stage takes a rate whose ratio to the
// transceiver's rounds to 1 or 8; one without, only the transceiver's
// rate. Anything else is -EINVAL.
int write_core_rate(int& factor, bool has_x8, std::int64_t transceiver_rate, std::string_view text) {
  const auto micro = parse_fixpoint_micro(text);
  // At least one whole hertz, so the division below cannot be by zero.
  if (!micro || *micro < 1'000'000) return -EINVAL;
  const std::int64_t hz = *micro / 1'000'000;
  // The comma expression sets the factor to 1 and yields 0 for success; a refused rate leaves the
  // factor alone.
  if (!has_x8) return hz == transceiver_rate ? (factor = 1, 0) : -EINVAL;
  // Adding half the divisor rounds to the nearest whole ratio. At 30,720,000, asking for 4,000,000
  // gives 32,720,000 / 4,000,000 = 8 and is accepted, while 20,000,000 gives 2 and is refused.
  const std::int64_t ratio = (transceiver_rate + hz / 2) / hz;
  if (ratio == 1 || (ratio == 8 && has_x8)) {
    // Just the factor is stored, not the requested rate: the 4,000,000 above reads back as
    // 3,840,000, and the core's rate follows later changes of the transceiver's.
    factor = static_cast<int>(ratio);
    return 0;
  }
  return -EINVAL;
}

// Stores the choice without touching the chain; it takes effect when program_chain next runs,
// through a rate or filter write.
int write_governor(board_values& values, std::string_view text) {
  if (text == "nominal") values.governor = rate_governor::nominal;
  else if (text == "highest_osr") values.governor = rate_governor::highest_osr;
  else return -EINVAL;
  return 0;
}

// kstrtoull too, then clamped.
int write_bandwidth(std::int64_t& bandwidth, std::string_view text) {
  std::uint64_t hz = 0;
  if (const int result = parse_kernel_ull(text, hz); result < 0) return result;
  // Clamped while still unsigned, so a huge number ends at the maximum and not at a negative
  // value. 100,000 becomes 200,000, and 60,000,000 becomes 56,000,000.
  bandwidth = static_cast<std::int64_t>(std::clamp<std::uint64_t>(hz, kBandwidthMin, kBandwidthMax));
  return 0;
}

int write_tx_gain(std::int32_t& gain_mdb, std::string_view text) {
  const auto micro = parse_fixpoint_micro(text);
  // The gain is written as zero or a negative number; a positive one is refused.
  if (!micro || *micro > 0) return -EINVAL;
  // Attenuation in millidecibels, then down to the 0.25 dB step nearer 0 dB.
  const std::int64_t atten_mdb = -*micro / 1000;
  // Checked before the rounding below, so 89.751 dB is refused and not rounded to 89.75.
  if (atten_mdb > kTxAttenMaxMdb) return -EINVAL;
  // "-10.3" is 10,300 millidecibels, 41 whole steps, so 10,250 is stored as -10.25 dB.
  gain_mdb = -static_cast<std::int32_t>(atten_mdb / kTxStepMdb * kTxStepMdb);
  return 0;
}

// Text is parsed before the mode is looked at, so a malformed number is -EINVAL in any mode, and a
// well-formed one in an automatic mode is -EOPNOTSUPP.
int write_rx_gain(const board_values& values, gain_mode mode, std::int32_t& manual_db, std::string_view text) {
  const auto micro = parse_fixpoint_micro(text);
  if (!micro) return -EINVAL;
  if (mode != gain_mode::manual) return -EOPNOTSUPP;
  const std::int64_t db = *micro / 1'000'000;
  const gain_range range = rx_gain_range(values.rx_lo_hz);
  // The two ends differ: above the range is an error, below it is raised to the minimum. At 2.4
  // GHz, 72 is refused and -10 becomes -3.
  if (db > range.max_db) return -EINVAL;
  manual_db = static_cast<std::int32_t>(std::max<std::int64_t>(db, range.min_db));
  return 0;
}

int write_gain_mode(const board_values& values, gain_mode& current, std::int32_t& manual_db, std::string_view text) {
  for (const auto& [mode, name] : kGainModes) {
    if (text != name) continue;
    // Leaving an automatic mode keeps the gain the AGC was using.
    if (mode == gain_mode::manual && current != gain_mode::manual)
      manual_db = rx_gain_range(values.rx_lo_hz).max_db;
    // Set after the test above, which needs the old mode. Going from slow_attack to manual at 2.4
    // GHz leaves 71 dB, while writing manual again keeps the gain already set.
    current = mode;
    return 0;
  }
  return -EINVAL;
}

// With no signal an automatic mode runs at the band's maximum.
std::string read_rx_gain(const board_values& values, gain_mode mode, std::int32_t manual_db) {
  const int db = mode == gain_mode::manual ? manual_db : rx_gain_range(values.rx_lo_hz).max_db;
  return format_millidecibels(db * 1000);
}

// Gives the bare number for writable_form, and relies on the formatted text ending in a
// three-character unit.
std::string writable_tx_gain(std::int32_t gain_mdb) {
  std::string text = format_millidecibels(gain_mdb);
  text.resize(text.size() - 3);  // without " dB"
  return text;
}

// N comes from the table passed in, so the same code serves the receive and the transmit ports. A
// name must match exactly, and an unknown one leaves the port unchanged.
template <size_t N>
int write_port(std::string& port, const std::array<const char*, N>& allowed, std::string_view text) {
  for (const char* name : allowed)
    if (text == name) {
      port = name;
      return 0;
    }
  return -EINVAL;
}

// A value outside the table reads as manual, so the result is never null.
const char* gain_mode_name(gain_mode mode) {
  for (const auto& [m, name] : kGainModes)
    if (m == mode) return name;
  return "manual";
}

}  // namespace

// The one table that ties ids to names. It is built on first use and lives to the end of the
// program, so references into it stay valid. A null channel marks an attribute of the device
// itself. A new id needs a row here, a case in write_attribute and read_attribute, and a place in
// write_back_rank.
const std::vector<attr_place>& attribute_places() {
  static const std::vector<attr_place> places = {
      {attr_id::rx_lo_frequency, "ad9361-phy", "altvoltage0", true, "frequency"},
      {attr_id::tx_lo_frequency, "ad9361-phy", "altvoltage1", true, "frequency"},
      {attr_id::rx_sampling_frequency, "ad9361-phy", "voltage0", false, "sampling_frequency"},
      {attr_id::tx_sampling_frequency, "ad9361-phy", "voltage0", true, "sampling_frequency"},
      {attr_id::rx_rf_bandwidth, "ad9361-phy", "voltage0", false, "rf_bandwidth"},
      {attr_id::tx_rf_bandwidth, "ad9361-phy", "voltage0", true, "rf_bandwidth"},
      {attr_id::rx_hardwaregain, "ad9361-phy", "voltage0", false, "hardwaregain"},
      {attr_id::tx_hardwaregain, "ad9361-phy", "voltage0", true, "hardwaregain"},
      {attr_id::rx_gain_control_mode, "ad9361-phy", "voltage0", false, "gain_control_mode"},
      {attr_id::rx_rf_port_select, "ad9361-phy", "voltage0", false, "rf_port_select"},
      {attr_id::tx_rf_port_select, "ad9361-phy", "voltage0", true, "rf_port_select"},
      {attr_id::rx_filter_fir_en, "ad9361-phy", "voltage0", false, "filter_fir_en"},
      {attr_id::tx_filter_fir_en, "ad9361-phy", "voltage0", true, "filter_fir_en"},
      {attr_id::rx2_hardwaregain, "ad9361-phy", "voltage1", false, "hardwaregain"},
      {attr_id::rx2_gain_control_mode, "ad9361-phy", "voltage1", false, "gain_control_mode"},
      {attr_id::rx2_rf_port_select, "ad9361-phy", "voltage1", false, "rf_port_select"},
      {attr_id::tx2_hardwaregain, "ad9361-phy", "voltage1", true, "hardwaregain"},
      {attr_id::tx2_rf_port_select, "ad9361-phy", "voltage1", true, "rf_port_select"},
      {attr_id::fir_config, "ad9361-phy", nullptr, false, "filter_fir_config"},
      {attr_id::rate_governor, "ad9361-phy", nullptr, false, "trx_rate_governor"},
      {attr_id::rx_core_sampling_frequency, "cf-ad9361-lpc", "voltage0", false, "sampling_frequency"},
      {attr_id::tx_core_sampling_frequency, "cf-ad9361-dds-core-lpc", "voltage0", true, "sampling_frequency"},
  };
  return places;
}

// Looks up channel attributes; rows without a channel are skipped before the name is compared, as
// a null pointer cannot be. The direction is part of the key because voltage0 exists as an input
// and as an output with attributes of the same name.
std::optional<attr_id> find_attribute(std::string_view device, std::string_view channel, bool output,
                                      std::string_view attr) {
  for (const auto& place : attribute_places())
    if (place.channel != nullptr && place.output == output && device == place.device && channel == place.channel &&
        attr == place.attr)
      return place.id;
  return std::nullopt;
}

const attr_place& place_of(attr_id id) {
  for (const auto& place : attribute_places())
    if (place.id == id) return place;
  return attribute_places().front();  // every id has a place
}

// Gives "ad9361-phy/voltage0/in/rf_bandwidth" for a channel and "ad9361-phy/trx_rate_governor" for
// the device, which has no direction part.
std::string attribute_path(const attr_place& place) {
  if (place.channel == nullptr) return std::string(place.device) + "/" + place.attr;
  return std::string(place.device) + "/" + place.channel + (place.output ? "/out/" : "/in/") + place.attr;
}

// Changes the limits that later LO writes are checked against; an LO already set is not moved.
void use_ad9363_band(board_values& values) {
  values.rx_lo_min_hz = values.tx_lo_min_hz = 325'000'000;
  values.lo_max_hz = 3'800'000'000;
}

// With both filters on, the receive factor is the one reported; with none, the factor is 1.
int enabled_fir_factor(const board_values& values) {
  if (values.rx_fir) return values.fir.rx_dec;
  if (values.tx_fir) return values.fir.tx_int;
  return 1;
}

// Worked out on each call, so it follows the chain: 30,720,000 with a factor of 8 gives 3,840,000.
std::int64_t rx_core_rate(const board_values& values) { return values.chain.rx_rate / values.rx_core_factor; }
std::int64_t tx_core_rate(const board_values& values) { return values.chain.tx_rate / values.tx_core_factor; }

// Lists the full rate and an eighth of it, with a space after each: "30720000 3840000 ".
std::string core_rates_available(std::int64_t transceiver_rate) {
  return std::to_string(transceiver_rate) + " " + std::to_string(transceiver_rate / 8) + " ";
}

// Each band includes its upper edge: 1,300,000,000 still gives -1 to 73, and one hertz more gives
// -3 to 71.
gain_range rx_gain_range(std::int64_t rx_lo_hz) {
  if (rx_lo_hz <= 1'300'000'000) return {-1, 73};
  if (rx_lo_hz <= 4'000'000'000) return {-3, 71};
  return {-10, 62};
}

// Both filters change in one switch, so the chain is never tried with just one of them changed.
// The newline is removed here because this path does not pass through write_attribute.
int write_both_filters(board_values& values, std::string_view text) {
  return write_fir(values, true, true, without_trailing_newline(text));
}

int write_attribute(board_values& values, attr_id id, std::string_view text) {
  text = without_trailing_newline(text);
  switch (id) {
    case attr_id::rx_lo_frequency: return write_rx_lo(values, text);
    case attr_id::tx_lo_frequency: return write_lo(values.tx_lo_hz, values.tx_lo_min_hz, values.lo_max_hz, text);
    // There is a single chain, so writing either name sets the rate for both directions.
    case attr_id::rx_sampling_frequency:
    case attr_id::tx_sampling_frequency: return write_sampling(values, text);
    case attr_id::rx_rf_bandwidth: return write_bandwidth(values.rx_bandwidth_hz, text);
    case attr_id::tx_rf_bandwidth: return write_bandwidth(values.tx_bandwidth_hz, text);
    case attr_id::rx_hardwaregain: return write_rx_gain(values, values.rx_mode, values.rx_manual_gain_db, text);
    case attr_id::tx_hardwaregain: return write_tx_gain(values.tx_gain_mdb, text);
    case attr_id::rx_gain_control_mode: return write_gain_mode(values, values.rx_mode, values.rx_manual_gain_db, text);
    case attr_id::rx_rf_port_select: return write_port(values.rx_port, kRxPorts, text);
    case attr_id::tx_rf_port_select: return write_port(values.tx_port, kTxPorts, text);
    case attr_id::rx_filter_fir_en: return write_fir(values, true, false, text);
    case attr_id::tx_filter_fir_en: return write_fir(values, false, true, text);
    case attr_id::rx2_hardwaregain: return write_rx_gain(values, values.rx2_mode, values.rx2_manual_gain_db, text);
    case attr_id::rx2_gain_control_mode:
      return write_gain_mode(values, values.rx2_mode, values.rx2_manual_gain_db, text);
    case attr_id::rx2_rf_port_select: return write_port(values.rx2_port, kRxPorts, text);
    case attr_id::tx2_hardwaregain: return write_tx_gain(values.tx2_gain_mdb, text);
    case attr_id::tx2_rf_port_select: return write_port(values.tx2_port, kTxPorts, text);
    case attr_id::fir_config: return write_fir_config(values, text);
    case attr_id::rate_governor: return write_governor(values, text);
    // Judged against the rate the transceiver runs at now, so that rate has to be written first.
    case attr_id::rx_core_sampling_frequency:
      return write_core_rate(values.rx_core_factor, values.rx_core_has_x8, values.chain.rx_rate, text);
    case attr_id::tx_core_sampling_frequency:
      return write_core_rate(values.tx_core_factor, values.tx_core_has_x8, values.chain.tx_rate, text);
  }
  return -ENOENT;
}

// Gives what the board would report, which can differ from what was written: the LOs go through
// synthesised_lo_hz and the rates come from the chain.
std::string read_attribute(const board_values& values, attr_id id) {
  switch (id) {
    case attr_id::rx_lo_frequency: return std::to_string(synthesised_lo_hz(values.rx_lo_hz));
    case attr_id::tx_lo_frequency: return std::to_string(synthesised_lo_hz(values.tx_lo_hz));
    case attr_id::rx_sampling_frequency: return std::to_string(values.chain.rx_rate);
    case attr_id::tx_sampling_frequency: return std::to_string(values.chain.tx_rate);
    case attr_id::rx_rf_bandwidth: return std::to_string(values.rx_bandwidth_hz);
    case attr_id::tx_rf_bandwidth: return std::to_string(values.tx_bandwidth_hz);
    case attr_id::rx_hardwaregain: return read_rx_gain(values, values.rx_mode, values.rx_manual_gain_db);
    case attr_id::tx_hardwaregain: return format_millidecibels(values.tx_gain_mdb);
    case attr_id::rx_gain_control_mode: return gain_mode_name(values.rx_mode);
    case attr_id::rx_rf_port_select: return values.rx_port;
    case attr_id::tx_rf_port_select: return values.tx_port;
    case attr_id::rx_filter_fir_en: return values.rx_fir ? "1" : "0";
    case attr_id::tx_filter_fir_en: return values.tx_fir ? "1" : "0";
    case attr_id::rx2_hardwaregain: return read_rx_gain(values, values.rx2_mode, values.rx2_manual_gain_db);
    case attr_id::rx2_gain_control_mode: return gain_mode_name(values.rx2_mode);
    case attr_id::rx2_rf_port_select: return values.rx2_port;
    case attr_id::tx2_hardwaregain: return format_millidecibels(values.tx2_gain_mdb);
    case attr_id::tx2_rf_port_select: return values.tx2_port;
    case attr_id::fir_config: return fir_config_text(values.fir);
    case attr_id::rate_governor: return values.governor == rate_governor::nominal ? "nominal" : "highest_osr";
    case attr_id::rx_core_sampling_frequency: return std::to_string(rx_core_rate(values));
    case attr_id::tx_core_sampling_frequency: return std::to_string(tx_core_rate(values));
  }
  return {};
}

// Uses the requested LOs and sampling rate and gains without their unit, where read_attribute
// gives the reported form. The order of the list below does not matter, as it is sorted at the
// end.
std::vector<std::pair<attr_id, std::string>> writable_form(const board_values& values) {
  std::vector<std::pair<attr_id, std::string>> form = {
      {attr_id::rate_governor, read_attribute(values, attr_id::rate_governor)},
      {attr_id::rx_filter_fir_en, values.rx_fir ? "1" : "0"},
      {attr_id::tx_filter_fir_en, values.tx_fir ? "1" : "0"},
      {attr_id::rx_lo_frequency, std::to_string(values.rx_lo_hz)},
      {attr_id::tx_lo_frequency, std::to_string(values.tx_lo_hz)},
      {attr_id::rx_sampling_frequency, std::to_string(values.sampling_hz)},
      {attr_id::tx_sampling_frequency, std::to_string(values.sampling_hz)},
      {attr_id::rx_rf_bandwidth, std::to_string(values.rx_bandwidth_hz)},
      {attr_id::tx_rf_bandwidth, std::to_string(values.tx_bandwidth_hz)},
      {attr_id::rx_rf_port_select, values.rx_port},
      {attr_id::tx_rf_port_select, values.tx_port},
      {attr_id::tx_hardwaregain, writable_tx_gain(values.tx_gain_mdb)},
      {attr_id::rx_gain_control_mode, gain_mode_name(values.rx_mode)},
  };
  // Without a loaded configuration there is no text to write back.
  if (!values.fir.text.empty()) form.emplace_back(attr_id::fir_config, values.fir.text);
  // A core's rate only where it divides, so that the file names no more
  // than it must; it follows the transceiver's rate written before it.
  if (values.rx_core_factor != 1)
    form.emplace_back(attr_id::rx_core_sampling_frequency, read_attribute(values, attr_id::rx_core_sampling_frequency));
  if (values.tx_core_factor != 1)
    form.emplace_back(attr_id::tx_core_sampling_frequency, read_attribute(values, attr_id::tx_core_sampling_frequency));
  // Left out in an automatic mode, where write_rx_gain would refuse it with -EOPNOTSUPP.
  if (values.rx_mode == gain_mode::manual)
    form.emplace_back(attr_id::rx_hardwaregain, std::to_string(values.rx_manual_gain_db));
  // The second paths only where they differ from power-on, so that a
  // one-channel board's state file names no channel it lacks.
  const board_values power_on;
  if (values.rx2_port != power_on.rx2_port) form.emplace_back(attr_id::rx2_rf_port_select, values.rx2_port);
  if (values.tx2_port != power_on.tx2_port) form.emplace_back(attr_id::tx2_rf_port_select, values.tx2_port);
  if (values.tx2_gain_mdb != power_on.tx2_gain_mdb)
    form.emplace_back(attr_id::tx2_hardwaregain, writable_tx_gain(values.tx2_gain_mdb));
  if (values.rx2_mode != power_on.rx2_mode)
    form.emplace_back(attr_id::rx2_gain_control_mode, gain_mode_name(values.rx2_mode));
  if (values.rx2_mode == gain_mode::manual)
    form.emplace_back(attr_id::rx2_hardwaregain, std::to_string(values.rx2_manual_gain_db));
  // Entries were appended as they applied, so the filter configuration, added late, has to move
  // ahead of the switches that depend on it.
  std::stable_sort(form.begin(), form.end(),
                   [](const auto& a, const auto& b) { return write_back_rank(a.first) < write_back_rank(b.first); });
  return form;
}

// The order follows what each write depends on. The configuration comes before the filter switches
// that check it, and the governor and switches before the rate that uses them. The receive LO
// comes before the gain whose range it sets. Each gain mode comes before its gain, since entering
// manual mode overwrites the gain, and the core rates follow the transceiver's.
int write_back_rank(attr_id id) {
  static constexpr attr_id kOrder[] = {
      attr_id::fir_config,         attr_id::rate_governor,
      attr_id::rx_filter_fir_en,   attr_id::tx_filter_fir_en,      attr_id::rx_lo_frequency,
      attr_id::tx_lo_frequency,    attr_id::rx_sampling_frequency, attr_id::tx_sampling_frequency,
      attr_id::rx_rf_bandwidth,    attr_id::tx_rf_bandwidth,       attr_id::rx_rf_port_select,
      attr_id::tx_rf_port_select,  attr_id::tx_hardwaregain,       attr_id::rx_gain_control_mode,
      attr_id::rx_hardwaregain,    attr_id::rx2_rf_port_select,    attr_id::tx2_rf_port_select,
      attr_id::tx2_hardwaregain,   attr_id::rx2_gain_control_mode, attr_id::rx2_hardwaregain,
      attr_id::rx_core_sampling_frequency, attr_id::tx_core_sampling_frequency,
  };
  for (int rank = 0; rank < static_cast<int>(std::size(kOrder)); ++rank)
    if (kOrder[rank] == id) return rank;
  // An id missing from the list sorts after the ones in it.
  return static_cast<int>(std::size(kOrder));
}

}  // namespace iiosim
