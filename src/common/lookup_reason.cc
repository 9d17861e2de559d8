// SPDX-License-Identifier: GPL-2.0-or-later
#include "lookup_reason.h"

#include <vector>

#include "failure_reason.h"

namespace {

// Explains a failed lookup by listing what is there: the devices of a context, or the channels of
// one device. Devices go by their name, or by their id when libiio has no name for them, since a
// null pointer cannot become a string. name_list shortens long lists, and an empty one gets its
// own wording.
const char* label_of(const iio_device* dev) {
  const char* name = iio_device_get_name(dev);
  return name != nullptr ? name : iio_device_get_id(dev);
}

}  // namespace

std::string missing_device_reason(const iio_context* ctx) {
  std::vector<std::string> names;
  const unsigned count = iio_context_get_devices_count(ctx);
  for (unsigned i = 0; i < count; ++i) names.push_back(label_of(iio_context_get_device(ctx, i)));
  if (names.empty()) return "no device of that name; the context has no devices";
  return "no device of that name; the context has " + name_list(names);
}

std::string missing_channel_reason(const iio_device* dev, bool output) {
  std::vector<std::string> ids;
  const unsigned count = iio_device_get_channels_count(dev);
  for (unsigned i = 0; i < count; ++i) {
    const iio_channel* chan = iio_device_get_channel(dev, i);
    // Ids are unique only within a direction (voltage0 can be both input and output), so the other
    // direction is left out.
    if (iio_channel_is_output(chan) == output) ids.push_back(iio_channel_get_id(chan));
  }
  const std::string direction = output ? "output" : "input";
  const std::string start = "no " + direction + " channel of that name; " + label_of(dev) + " has ";
  if (ids.empty()) return start + "no " + direction + " channels";
  return start + direction + " channels " + name_list(ids);
}
