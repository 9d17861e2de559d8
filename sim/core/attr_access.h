// SPDX-License-Identifier: GPL-2.0-or-later
// Reading and writing any attribute of the simulated board: the faults,
// the driver rules, the values kept as written, the register file and the
// state file, behind every libiio attribute call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects.h"

namespace iiosim {

enum class attr_kind { channel, device, buffer, debug };

// The attribute list of a device or channel for a kind.
const std::vector<table_attr>& attr_list(const iio_device& device, const iio_channel* channel, attr_kind kind);

// "ad9361-phy/voltage0/out/hardwaregain", "ad9361-phy/calib_mode",
// "ad9361-phy/debug/loopback", "cf-ad9361-lpc/buffer/watermark".
std::string state_key(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name);

// 0 and the text (without newline), or -errno.
int read_attr(const iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
              std::string& text);

// 0 when the board takes the value, else -errno; an accepted value goes
// to the state file at once, unless `save` is false (a block of writes
// saves once, with save_values, at its end).
int write_attr(iio_device& device, const iio_channel* channel, attr_kind kind, std::string_view name,
               std::string_view text, bool save = true);

// Rewrites the state file, if there is one, from the context's values.
void save_values(iio_context& context);

// The write alone, into `values` (for loading a state file).
int apply_attr(board_values& values, iio_device& device, const iio_channel* channel, attr_kind kind,
               std::string_view name, std::string_view text);

// A value as the board kept it (a state file's), into `values`: the same
// rules, but a newline at its end is part of the value.
int restore_attr(board_values& values, iio_device& device, const iio_channel* channel, attr_kind kind,
                 std::string_view name, std::string_view value);

// Applies one line of a state file (DEVICE/.../ATTR and the value as
// kept) to `values`; returns what is wrong with it, or an empty text.
std::string restore_state_line(iio_context& context, board_values& values, const std::string& key,
                               const std::string& value);

// The board's values at power-on.
board_values power_on_values(const iio_context& context);

// Makes the context one of the users of its shared board, which starts
// from the state file or the power-on values when no process uses it:
// `start(context, true)` loads the file into the context's values then;
// `start(context, false)`, for a context joining a live board, checks it.
// Returns 0, or the errno of the failure with its message in `error`.
int join_shared_board(iio_context& context, const std::function<void(iio_context&, bool)>& start,
                      std::string& error);

// The values that streaming follows, read under the lock that attribute
// writes take (a client may retune while another thread streams).
struct stream_values {
  std::int64_t sampling_hz;  // the transceiver's rate, at which the board's sample clock counts
  std::int64_t tx_lo_hz;
  std::int64_t rx_lo_hz = 0;
  std::int64_t rx_bandwidth_hz = 0;
  double tx_gain_db = 0;
  double rx_gain_db = 0;  // as hardwaregain reads: the band's maximum in an automatic mode
  // The streaming cores: the clock's periods one of their samples takes
  // (8 with the 8-fold stage on, else 1); they run at sampling_hz / step.
  int rx_step = 1;
  int tx_step = 1;
};
stream_values current_stream_values(const iio_context& context);

// What libiio's read calls return for `text`: the length with the
// terminator, or -EFBIG when the caller's buffer of `len` bytes cannot
// also take the newline (one fread of len bytes must reach the end).
long copy_read_text(const std::string& text, char* dst, size_t len);

}  // namespace iiosim
