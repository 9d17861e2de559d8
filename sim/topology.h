// The devices and channels of the simulated board, as a fixed table.
#pragma once

#include <string_view>
#include <vector>

namespace iiosim {

struct channel_spec {
  const char* id;
  const char* name;  // nullptr when the channel has no name
  bool output;
  int scan_index;    // -1 for channels that carry no samples
};

struct device_spec {
  const char* id;  // the board's ids equal the driver names
  const char* name;
  std::vector<channel_spec> channels;
};

const std::vector<device_spec>& board_devices();

const device_spec* find_device_spec(std::string_view id_or_name);
const channel_spec* find_channel_spec(const device_spec& device, std::string_view id, bool output);

// Every streaming channel is a 16-bit word in the buffer.
constexpr unsigned kScanWordBytes = 2;

}  // namespace iiosim
