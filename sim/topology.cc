#include "topology.h"

namespace iiosim {

const std::vector<device_spec>& board_devices() {
  static const std::vector<device_spec> devices = {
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

const device_spec* find_device_spec(std::string_view id_or_name) {
  for (const auto& device : board_devices())
    if (id_or_name == device.id || id_or_name == device.name) return &device;
  return nullptr;
}

const channel_spec* find_channel_spec(const device_spec& device, std::string_view id, bool output) {
  for (const auto& channel : device.channels)
    if (channel.output == output && id == channel.id) return &channel;
  return nullptr;
}

}  // namespace iiosim
