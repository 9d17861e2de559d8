// SPDX-License-Identifier: GPL-2.0-or-later
// What the libiio handles point to in the simulated board. A client may
// call in from any thread: what one thread may change while another uses
// it is atomic or behind a lock; the rest is fixed once a context is made.
#pragma once

#include <iio.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_board.h"
#include "host/settings.h"
#include "host/trace.h"
#include "model/attributes.h"
#include "model/board_table.h"
#include "stream/capture.h"
#include "stream/block_schedule.h"
#include "stream/loopback.h"
#include "stream/receive_source.h"
#include "stream/sample_clock.h"

struct iio_channel {
  iio_device* device;
  std::string id;
  std::string name;  // empty when the channel has none
  bool output;
  int scan_index;    // -1: carries no samples, cannot be enabled
  iio_data_format format{};
  std::vector<iiosim::table_attr> attrs;  // name, sysfs file, power-on value
  std::atomic<bool> enabled{false};
  void* data = nullptr;  // iio_channel_set_data
};

struct iio_device {
  iio_context* context;
  std::string id;    // iio:deviceN
  std::string name;  // empty when the device has none
  std::string key;   // how the trace, faults and state file name it: the name, else the id
  unsigned board_index = 0;  // its place in the board's table, as the shared board numbers devices
  std::vector<std::unique_ptr<iio_channel>> channels;
  std::vector<iiosim::table_attr> attrs, buffer_attrs, debug_attrs;
  // The open buffer (at most one) and the block count of the next one,
  // behind buffer_mutex.
  mutable std::mutex buffer_mutex;
  iio_buffer* buffer = nullptr;
  unsigned kernel_buffers = iiosim::kKernelBlocks;
  // Overflow and underflow bits that the stream raised, as the streaming
  // core's DMA status register shows them until written to clear.
  std::atomic<std::uint32_t> stream_status{0};
  // The device's own registers behind direct_reg_access (by the offset
  // its driver gives them), and the address that the next read shows.
  std::map<std::uint32_t, std::uint32_t> registers;
  std::uint32_t selected_register = 0;
  void* data = nullptr;  // iio_device_set_data
};

namespace iiosim {

// The libiio backend a context was made through: the same board either way.
enum class board_backend { local, usb };

inline const char* backend_name(board_backend backend) { return backend == board_backend::usb ? "usb" : "local"; }

}  // namespace iiosim

struct iio_context {
  const iiosim::board_table* board;
  iiosim::board_backend backend = iiosim::board_backend::local;
  std::string board_name;  // "ad9361" or "pluto"
  iiosim::sim_settings settings;
  iiosim::board_values values;
  std::vector<std::unique_ptr<iio_device>> devices;
  std::vector<std::pair<std::string, std::string>> attrs;
  // The transceiver's SPI registers, which its own device and the receive
  // core both reach through direct_reg_access (behind the attribute lock).
  std::map<std::uint32_t, std::uint32_t> spi_registers;
  bool save_state = true;  // off when IIOSIM_STATE could not be loaded: it stays as it is
  // The board that every context of its name shares, in any process, and
  // what this context has taken in of its values (behind the attribute lock).
  std::unique_ptr<iiosim::shared_board> shared;
  iiosim::board_view view;
  std::shared_ptr<iiosim::trace_log> trace;
  std::shared_ptr<iiosim::capture_recorder> capture;
  std::shared_ptr<const iiosim::recording> playback;  // IIOSIM_RX, null without
  std::atomic<std::int64_t> playback_warned_rate{-1};  // the receiver's rate at the last playback warning
  std::shared_ptr<iiosim::board_link> link;  // the transmit-to-receive path, shared by the board's contexts
  std::atomic<unsigned long> pushes{0};  // every push of the context, for push-fail
  std::atomic<unsigned int> timeout_ms{1000};  // 0: wait for ever
  std::string xml;  // built with the context: readers in any thread share it
  // The board's sample clock, from its first context's creation on (see board_link).
  iiosim::sample_clock samples{iiosim::sample_clock::clock::now()};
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
  size_t current = 0;      // the block the program holds
  bool has_block = true;   // a receive buffer holds none before its first refill
  bool cyclic_pushed = false;
  bool blocking = true;
  std::atomic<bool> cancelled{false};  // set from a signal handler too
  int cancel_fd = -1;      // written by iio_buffer_cancel, wakes a wait
  int poll_fd = -1;        // readable once a block is free (transmit) or filled (receive)
  std::uint64_t dma_reserved = 0;  // its share of the kernel's DMA memory
  // Where the blocks lie on the board's sample clock (real time only).
  std::optional<iiosim::send_schedule> sending;
  std::optional<iiosim::receive_schedule> receiving;
  // The held (receive) or last pushed (transmit) block's first sample on
  // the board's sample clock, and where the block after it would start
  // with no gap. Without real time the blocks lie back to back from 0.
  std::uint64_t block_position = 0;
  std::uint64_t next_position = 0;
  std::uint64_t first_position = 0;  // where a receive buffer's stream began
  // The clock's periods one sample takes: its core's factor (8 with the
  // 8-fold stage on), so a block of N samples spans N x step positions and
  // the stream runs at the clock's rate / step. A receive buffer keeps the
  // factor it was made with; a transmit buffer takes it at each push.
  std::uint64_t step = 1;
  bool holds_device = false;  // the shared board counts it as the device's one buffer
  iiosim::receive_stream stream;  // what the receiver hears
  void* data = nullptr;    // iio_buffer_set_data

  std::byte* start() const { return has_block ? blocks[current].get() : nullptr; }
};

namespace iiosim {

void trace_line(const iio_context* context, const std::string& line);
void report(const std::string& message);  // a message of the simulated board on stderr

}  // namespace iiosim
