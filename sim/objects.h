// What the libiio handles point to in the simulated board.
#pragma once

#include <iio.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "attributes.h"
#include "capture.h"
#include "send_queue.h"
#include "settings.h"
#include "trace.h"

struct iio_channel {
  iio_device* device;
  std::string id;
  std::string name;  // empty when the channel has none
  bool output;
  int scan_index;    // -1: carries no samples, cannot be enabled
  bool enabled = false;
};

struct iio_device {
  iio_context* context;
  std::string id;
  std::string name;
  std::vector<std::unique_ptr<iio_channel>> channels;
  iio_buffer* buffer = nullptr;  // the open buffer, at most one
};

struct iio_context {
  iiosim::sim_settings settings;
  iiosim::board_values values;
  std::vector<std::unique_ptr<iio_device>> devices;
  std::shared_ptr<iiosim::trace_log> trace;
  std::shared_ptr<iiosim::capture_recorder> capture;
  unsigned long pushes = 0;  // every push of the context, for push-fail
};

struct free_deleter {
  void operator()(void* memory) const { std::free(memory); }
};

struct iio_buffer {
  iio_device* device;
  size_t samples;
  size_t sample_size;
  size_t bytes;
  bool cyclic;
  bool output;
  unsigned mask;  // bit N: the scan channel of index N is in the buffer
  // The kernel blocks; a plain contiguous block each, zeroed at creation.
  std::vector<std::unique_ptr<std::byte, free_deleter>> blocks;
  size_t current = 0;  // the block the program is filling
  bool cyclic_pushed = false;
  iiosim::send_queue queue;

  std::byte* start() const { return blocks[current].get(); }
};

namespace iiosim {

void trace_line(const iio_context* context, const std::string& line);
void report(const std::string& message);  // a message of the simulated board on stderr

}  // namespace iiosim
