/*
 * Holds the simulated board as one constant table of devices and channels, built on the first call
 * and kept until the program ends, and searches it linearly. A device found by id or name is then
 * passed on to look up its channels. Results point into the table or the given device, so callers
 * do not free them, and nullptr means no match.
 */
#include "topology.h"

namespace iiosim {

const std::vector<device_layout>& board_devices() {
  static const std::vector<device_layout> devices = {
      {"ad9361-phy",
       "ad9361-phy",
       {
           {"voltage0", nullptr, false, -1},
           {"voltage0", nullptr, true, -1},
           {"altvoltage0", "RX_LO", true, -1},
           {"altvoltage1", "TX_LO", true, -1},
       }},
      {"cf-ad9361-dds-core-lpc",
       "cf-ad9361-dds-core-lpc",
       {
           {"voltage0", nullptr, true, 0},
           {"voltage1", nullptr, true, 1},
           {"altvoltage0", nullptr, true, -1},
           {"altvoltage1", nullptr, true, -1},
           {"altvoltage2", nullptr, true, -1},
           {"altvoltage3", nullptr, true, -1},
       }},
      {"cf-ad9361-lpc",
       "cf-ad9361-lpc",
       {
           {"voltage0", nullptr, false, 0},
           {"voltage1", nullptr, false, 1},
       }},
  };
  return devices;
}

const device_layout* find_device_layout(std::string_view id_or_name) {
  for (const auto& device : board_devices())
    if (id_or_name == device.id || id_or_name == device.name) return &device;
  return nullptr;
}

const channel_layout* find_channel_layout(const device_layout& device, std::string_view id, bool output) {
  // Direction is part of the key because ad9361-phy has two channels called voltage0, one per
  // direction.
  for (const auto& channel : device.channels)
    if (channel.output == output && id == channel.id) return &channel;
  return nullptr;
}

}  // namespace iiosim
