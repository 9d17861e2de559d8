// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/cable_link.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/attr_access.h"
#include "core/shared_board.h"
#include "core/shared_cable.h"

namespace iiosim {

namespace {

void advance_to(std::atomic<std::uint64_t>& until, std::uint64_t position) {
  std::uint64_t seen = until.load();
  while (seen < position && !until.compare_exchange_weak(seen, position)) {
  }
}

// The first I and the first Q word of each sample (I on even scan
// indices, Q on odd ones); a missing one is 0.
std::vector<std::int16_t> sent_iq(const iio_buffer* buf, std::size_t samples) {
  int i_at = -1, q_at = -1;
  std::size_t offset = 0;
  for (unsigned index = 0; index < 32; ++index) {
    if ((buf->mask & (1u << index)) == 0) continue;
    if (index % 2 == 0 && i_at < 0) i_at = static_cast<int>(offset);
    if (index % 2 == 1 && q_at < 0) q_at = static_cast<int>(offset);
    offset += 2;  // the streaming channels' words are 16 bits wide
  }
  std::vector<std::int16_t> iq(2 * samples, 0);
  const auto* block = reinterpret_cast<const unsigned char*>(buf->start());
  // One I/Q pair a sample, as most programs stream: the block as it is.
  if (std::endian::native == std::endian::little && i_at == 0 && q_at == 2 && buf->sample_size == 4) {
    std::memcpy(iq.data(), block, 4 * samples);
    return iq;
  }
  auto word = [&](std::size_t k, int at) {
    const unsigned char* w = block + k * buf->sample_size + static_cast<std::size_t>(at);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(w[0] | (w[1] << 8)));
  };
  for (std::size_t k = 0; k < samples; ++k) {
    if (i_at >= 0) iq[2 * k] = word(k, i_at);
    if (q_at >= 0) iq[2 * k + 1] = word(k, q_at);
  }
  return iq;
}

// How far a receiver of the board has got, in whichever process.
std::atomic<std::uint64_t>& received_until(const iio_context& context) {
  return context.shared ? context.shared->cable().received_until : context.link->received_until;
}

bool cable_in_use(const iio_context* context) { return context->settings.cable.connected && !context->playback; }

}  // namespace

void join_board_cable(iio_context& context) {
  if (!context.shared) return;
  cable_area& area = context.shared->cable();
  agree_on_cable(area, context.settings.cable);
  auto link = std::make_shared<board_link>();
  link->history = make_shared_history(area);
  link->origin = cable_origin(area);
  context.link = std::move(link);
  context.samples.restart_from(context.link->origin);
  context.samples.share(area.clock);
}

void send_into_cable(iio_buffer* buf, std::size_t samples) {
  iio_context* context = buf->device->context;
  if (!cable_in_use(context)) return;
  const stream_values values = current_stream_values(*context);
  auto sent = std::make_shared<sent_samples>();
  sent->iq = sent_iq(buf, samples);
  sent->conditions = {static_cast<double>(values.sampling_hz) / static_cast<double>(buf->step), values.tx_lo_hz,
                      values.tx_gain_db};
  sent->cyclic = buf->cyclic;
  const std::uint64_t start = buf->block_position;
  context->link->history->add({std::move(sent), start, buf->cyclic ? kOpenEnd : start + samples * buf->step});
}

std::vector<double> hear_from_cable(iio_buffer* buf) {
  iio_context* context = buf->device->context;
  advance_to(received_until(*context), buf->next_position);
  if (!cable_in_use(context)) return {};
  const stream_values values = current_stream_values(*context);
  const receiving_conditions receiver{static_cast<double>(values.sampling_hz) / static_cast<double>(buf->step),
                                      values.rx_lo_hz, static_cast<double>(values.rx_bandwidth_hz),
                                      values.rx_gain_db, buf->step};
  std::vector<double> heard(2 * buf->samples, 0.0);
  hear_cable(*context->link->history, context->settings.cable, buf->block_position, buf->samples, receiver, heard);
  return heard;
}

void stop_sending(const iio_buffer* buf) {
  if (!buf->output || !buf->cyclic || !buf->cyclic_pushed) return;
  iio_context* context = buf->device->context;
  board_link& link = *context->link;
  // In real time the block stops now; without, it has played as far as
  // the receiver has read.
  const std::uint64_t end =
      context->settings.realtime
          ? context->samples.position_at(sample_clock::clock::now(), current_stream_values(*context).sampling_hz)
          : received_until(*context).load();
  link.history->close_cyclic(end);
}

}  // namespace iiosim
