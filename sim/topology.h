// The devices and channels of the simulated board, as a fixed table.
#pragma once

#include <string_view>
#include <vector>

namespace iiosim {

struct channel_layout {
  const char* id;
  const char* name;  // nullptr when the channel has no name
  bool output;
  int scan_index;    // -1 for channels that carry no samples
};

struct device_layout {
  const char* id;  // the board's ids equal the driver names
  const char* name;
  std::vector<channel_layout> channels;
};

const std::vector<device_layout>& board_devices();

const device_layout* find_device_layout(std::string_view id_or_name);
const channel_layout* find_channel_layout(const device_layout& device, std::string_view id, bool output);

// Every streaming channel is a 16-bit word in the buffer.
constexpr unsigned kScanWordBytes = 2;

}  // namespace iiosim
