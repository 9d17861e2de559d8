/*
 * Fills the simulator's settings from IIOSIM_ environment variables, stopping at the first one
 * that does not parse and returning its error text.
 */
#include "settings.h"

#include <cstdlib>

#include "value_text.h"

namespace iiosim {

namespace {

// Unset and empty look the same to callers; the check also keeps a null pointer out of the string.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

settings_read read_settings_from_environment() {
  settings_read result;
  sim_settings& settings = result.settings;
  settings.state_path = variable("IIOSIM_STATE");
  settings.capture_prefix = variable("IIOSIM_CAPTURE");
  settings.trace_path = variable("IIOSIM_TRACE");
  // Only the exact text 0 turns this off; unset or empty leaves it on.
  settings.realtime = variable("IIOSIM_REALTIME") != "0";

  // When empty, the field keeps its default.
  if (const std::string max = variable("IIOSIM_CAPTURE_MAX"); !max.empty()) {
    const auto samples = parse_unsigned_decimal(max);
    if (!samples) {
      result.error = "IIOSIM_CAPTURE_MAX: \"" + max + "\" is not a sample count";
      return result;
    }
    settings.capture_max_samples = *samples;
  }

  fault_parse faults = parse_faults(variable("IIOSIM_FAULTS"));
  if (!faults.error.empty()) {
    result.error = faults.error;
    return result;
  }
  settings.faults = std::move(faults.faults);
  return result;
}

}  // namespace iiosim
