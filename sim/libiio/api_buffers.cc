// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: streaming buffers, as libiio's local backend runs
// them over the kernel's block queue. The entry points that allocate run
// inside `guarded`; the others only read and write fields.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/attr_access.h"
#include "core/cable_link.h"
#include "core/objects.h"
#include "libiio/entry_guard.h"
#include "stream/data_format.h"

using namespace iiosim;

namespace {

using clock_type = sample_clock::clock;

std::string buffer_trace_head(const char* operation, const iio_buffer* buf) {
  return std::string(operation) + " " + buf->device->key;
}

size_t channel_bytes(const iio_channel& channel) { return channel.format.length / 8 * channel.format.repeat; }

bool in_buffer(const iio_buffer* buf, const iio_channel* chn) {
  return chn->device == buf->device && chn->scan_index >= 0 && chn->scan_index < 32 &&
         (buf->mask & (1u << chn->scan_index)) != 0;
}

// Offset of a channel's word inside one sample.
size_t offset_in_sample(const iio_buffer* buf, const iio_channel* chn) {
  size_t offset = 0;
  for (const auto& other : buf->device->channels)
    if (in_buffer(buf, other.get()) && other->scan_index < chn->scan_index) offset += channel_bytes(*other);
  return offset;
}

bool paced(const iio_buffer* buf) { return buf->device->context->settings.realtime; }

// The board's sample clock at `now`, at the current rate.
std::uint64_t clock_at(const iio_buffer* buf, clock_type::time_point now) {
  iio_context* context = buf->device->context;
  return context->samples.position_at(now, current_stream_values(*context).sampling_hz);
}

clock_type::time_point time_of(const iio_buffer* buf, std::uint64_t position, std::uint64_t now_position,
                               clock_type::time_point now) {
  return position <= now_position ? now : buf->device->context->samples.time_of(position);
}

// The time at which the next block is free (transmit) or filled (receive).
clock_type::time_point ready_at(iio_buffer* buf, clock_type::time_point now) {
  if (!buf->sending && !buf->receiving) return now;
  const std::uint64_t position = clock_at(buf, now);
  const std::uint64_t ready = buf->sending ? buf->sending->free_after_push(position, buf->samples * buf->step)
                                           : buf->receiving->ready_at(position);
  return time_of(buf, ready, position, now);
}

// The poll descriptor fires when the next block is ready.
void arm_poll_fd(iio_buffer* buf) {
  const auto now = clock_type::now();
  const auto at = ready_at(buf, now);
  itimerspec when{};
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  when.it_value.tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  timerfd_settime(buf->poll_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

// Sleeps until `at` (to the microsecond, not rounded to milliseconds)
// unless the buffer is cancelled: 0 or -EBADF.
int sleep_until(const iio_buffer* buf, clock_type::time_point at) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(at - clock_type::now()).count();
    if (left <= 0) return 0;
    const long long slice = std::min<long long>(left, 60'000'000'000ll);
    const timespec timeout{static_cast<time_t>(slice / 1'000'000'000), static_cast<long>(slice % 1'000'000'000)};
    pollfd cancel{buf->cancel_fd, POLLIN, 0};
    if (ppoll(&cancel, 1, &timeout, nullptr) > 0) return -EBADF;
  }
}

// 0 when the call may wait until `at`; else what it returns: -EAGAIN in
// non-blocking mode, -ETIMEDOUT once the context timeout has passed
// (-EBADF when cancelled meanwhile).
int refuse_wait(const iio_buffer* buf, clock_type::time_point at) {
  const auto now = clock_type::now();
  if (at <= now) return 0;
  if (!buf->blocking) return -EAGAIN;
  const unsigned timeout_ms = buf->device->context->timeout_ms;
  if (timeout_ms == 0 || at - now <= std::chrono::milliseconds(timeout_ms)) return 0;
  const int woken = sleep_until(buf, now + std::chrono::milliseconds(timeout_ms));
  return woken < 0 ? woken : -ETIMEDOUT;
}

int wait_for_block(const iio_buffer* buf, clock_type::time_point at) {
  if (int refused = refuse_wait(buf, at); refused < 0) return refused;
  return sleep_until(buf, at);
}

// The kernel hands out its blocks from a fixed pool of DMA memory, a
// whole number of pages each; a request beyond the pool fails at once with
// ENOMEM. One pool for the whole process, as for the board's kernel.
constexpr std::uint64_t kDmaMemoryBytes = 256ull << 20;
constexpr std::uint64_t kPageBytes = 4096;
std::atomic<std::uint64_t> dma_in_use{0};

// What `blocks` blocks of `bytes` take from the pool; 0 when they cannot fit.
std::uint64_t dma_bytes(std::uint64_t blocks, std::uint64_t bytes) {
  if (bytes > kDmaMemoryBytes) return 0;
  const std::uint64_t block = std::max<std::uint64_t>(1, (bytes + kPageBytes - 1) / kPageBytes) * kPageBytes;
  if (blocks > kDmaMemoryBytes / block) return 0;
  return blocks * block;
}

bool reserve_dma(std::uint64_t bytes) {
  std::uint64_t used = dma_in_use.load();
  do {
    if (bytes > kDmaMemoryBytes - used) return false;
  } while (!dma_in_use.compare_exchange_weak(used, used + bytes));
  return true;
}

// Frees a buffer, its descriptors and its share of the DMA pool, whether
// or not it was ever handed out.
struct buffer_deleter {
  void operator()(iio_buffer* buf) const noexcept {
    if (buf->cancel_fd >= 0) close(buf->cancel_fd);
    if (buf->poll_fd >= 0) close(buf->poll_fd);
    dma_in_use -= buf->dma_reserved;
    if (buf->holds_device) buf->device->context->shared->release_device(buf->device->board_index);
    delete buf;
  }
};
using buffer_ptr = std::unique_ptr<iio_buffer, buffer_deleter>;

// The recording starts to play: a recording without metadata is named
// once, one recorded at another rate once for each rate of the receiver.
void warn_about_playback(iio_context* context, std::uint64_t step) {
  const std::int64_t rate = current_stream_values(*context).sampling_hz / static_cast<std::int64_t>(step);
  const std::string warning = playback_warning(*context->playback, rate);
  if (warning.empty()) return;
  const std::int64_t previous = context->playback_warned_rate.exchange(rate);
  if (context->playback->has_meta ? previous != rate : previous == -1) report(warning);
}

// Makes the buffer (not yet the device's) or sets `error_number`.
buffer_ptr new_buffer(iio_device* device, size_t samples, bool cyclic, int& error_number) {
  unsigned mask = 0;
  bool output = false;
  size_t sample_size = 0;
  for (const auto& channel : device->channels)
    if (channel->enabled) {
      mask |= 1u << channel->scan_index;
      output = channel->output;
      sample_size += channel_bytes(*channel);
    }
  if (samples == 0 || mask == 0) return error_number = EINVAL, nullptr;
  if (device->buffer != nullptr) return error_number = EBUSY, nullptr;
  if (device->context->settings.faults.no_buffer) return error_number = ENOMEM, nullptr;
  if (samples > SIZE_MAX / sample_size) return error_number = ENOMEM, nullptr;

  // A cyclic buffer stays in one block; a streaming one rotates through
  // the kernel's blocks.
  const unsigned blocks = cyclic ? 1 : device->kernel_buffers;
  const std::uint64_t dma = dma_bytes(blocks, std::uint64_t{samples} * sample_size);
  if (dma == 0) return error_number = ENOMEM, nullptr;

  buffer_ptr buffer(new iio_buffer);
  buffer->device = device;
  // One buffer per device across every process that shares the board.
  if (device->context->shared) {
    if (device->context->shared->claim_device(device->board_index) < 0) return error_number = EBUSY, nullptr;
    buffer->holds_device = true;
  }
  if (!reserve_dma(dma)) return error_number = ENOMEM, nullptr;
  buffer->dma_reserved = dma;
  buffer->device = device;
  buffer->samples = samples;
  buffer->sample_size = sample_size;
  buffer->bytes = samples * sample_size;
  buffer->cyclic = cyclic;
  buffer->output = output;
  buffer->mask = mask;
  const stream_values values = current_stream_values(*device->context);
  buffer->step = static_cast<std::uint64_t>(output ? values.tx_step : values.rx_step);
  buffer->blocks.reserve(blocks);
  for (unsigned i = 0; i < blocks; ++i) {
    buffer->blocks.emplace_back(static_cast<std::byte*>(std::calloc(buffer->bytes, 1)));
    if (!buffer->blocks.back()) return error_number = ENOMEM, nullptr;
  }
  // All receive blocks are queued at once; the program holds none until
  // its first refill.
  buffer->has_block = output;
  buffer->stream.start(device->context->settings.seed);
  buffer->cancel_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (buffer->cancel_fd < 0) return error_number = errno, nullptr;
  buffer->poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (buffer->poll_fd < 0) return error_number = errno, nullptr;
  // In real time the receiver's DMA starts filling now; a transmitter's
  // starts with the first push.
  if (device->context->settings.realtime) {
    buffer->first_position = clock_at(buffer.get(), clock_type::now());
    if (!output) buffer->receiving.emplace(buffer->first_position, samples * buffer->step, blocks);
    else if (!cyclic) buffer->sending.emplace(blocks);
  }
  arm_poll_fd(buffer.get());
  return buffer;
}

ssize_t push(iio_buffer* buf, size_t samples) {
  iio_context* context = buf->device->context;
  const unsigned long push_number = ++context->pushes;
  const auto& fail_after = context->settings.faults.pushes_before_fail;
  if (!buf->output || buf->cancelled) return -EBADF;
  if (samples == 0 || samples > buf->samples) return -EINVAL;
  if (fail_after && push_number > *fail_after) return -ETIMEDOUT;
  if (buf->cyclic && buf->cyclic_pushed) return -EBUSY;

  const size_t bytes = samples * buf->sample_size;
  const stream_values values = current_stream_values(*context);
  // A transmit buffer may be made before its core's rate is set (gr-iio's
  // sink does): each push goes at the core's factor of the moment.
  buf->step = static_cast<std::uint64_t>(values.tx_step);
  std::uint64_t zeros = 0;  // sent before this block: the queue had run dry
  clock_type::time_point free_at{};
  if (buf->sending) {
    const auto now = clock_type::now();
    const std::uint64_t position = clock_at(buf, now);
    free_at = time_of(buf, buf->sending->free_after_push(position, samples * buf->step), position, now);
    if (int refused = refuse_wait(buf, free_at); refused < 0) return refused;
    const queued_block block = buf->sending->push(position, samples * buf->step);
    buf->block_position = block.start;
    zeros = block.gap / buf->step;
    if (zeros > 0) buf->device->stream_status |= kTransmitUnderflowBit;
  } else if (paced(buf)) {
    buf->block_position = clock_at(buf, clock_type::now());  // a cyclic block, repeated from now on
  } else {
    buf->block_position = buf->next_position;
  }
  buf->next_position = buf->block_position + samples * buf->step;
  if (context->capture) {
    const std::int64_t rate = values.sampling_hz / static_cast<std::int64_t>(buf->step);
    const std::string error = context->capture->record(buf->start(), bytes, rate, values.tx_lo_hz,
                                                       buf->cyclic, context->settings.capture_max_samples,
                                                       zeros * buf->sample_size);
    if (!error.empty()) report(error);
  }
  send_into_cable(buf, samples);
  if (buf->cyclic)
    buf->cyclic_pushed = true;
  else
    buf->current = (buf->current + 1) % buf->blocks.size();
  // The block is queued; the program waits for a free one.
  if (buf->sending)
    if (int waited = sleep_until(buf, free_at); waited < 0) return waited;
  arm_poll_fd(buf);
  return static_cast<ssize_t>(bytes);
}

ssize_t refill(iio_buffer* buf) {
  if (buf->output || buf->cancelled) return -EBADF;
  const iio_context* context = buf->device->context;
  if (buf->receiving) {
    const auto now = clock_type::now();
    const std::uint64_t position = clock_at(buf, now);
    const std::uint64_t lost_before = buf->receiving->lost();
    buf->receiving->give_back(position);
    if (buf->receiving->lost() > lost_before) buf->device->stream_status |= kReceiveOverflowBit;
    const std::uint64_t ready = buf->receiving->ready_at(position);
    if (int waited = wait_for_block(buf, time_of(buf, ready, position, now)); waited < 0) return waited;
    buf->block_position = buf->receiving->take(std::max(ready, clock_at(buf, clock_type::now())));
    buf->stream.seek((buf->block_position - buf->first_position) / buf->step);
  } else {
    buf->block_position = buf->next_position;
  }
  buf->next_position = buf->block_position + buf->samples * buf->step;
  buf->current = buf->has_block ? (buf->current + 1) % buf->blocks.size() : 0;
  buf->has_block = true;
  const std::vector<double> heard = hear_from_cable(buf);
  const stream_values values = current_stream_values(*context);
  const receiver_tuning tuning{values.rx_lo_hz, static_cast<double>(values.rx_bandwidth_hz)};
  buf->stream.fill(buf->start(), buf->samples, buf->mask, context->playback.get(),
                   values.sampling_hz / static_cast<std::int64_t>(buf->step),
                   heard.empty() ? nullptr : heard.data(), &tuning);
  arm_poll_fd(buf);
  return static_cast<ssize_t>(buf->bytes);
}

}  // namespace

iio_buffer* iio_device_create_buffer(const iio_device* dev, size_t samples_count, bool cyclic) {
  return guarded([&]() -> iio_buffer* {
    auto* device = const_cast<iio_device*>(dev);
    int error_number = 0;
    std::unique_lock lock(device->buffer_mutex);  // one buffer per device, whichever thread asks
    buffer_ptr buffer = new_buffer(device, samples_count, cyclic, error_number);
    if (buffer != nullptr) device->buffer = buffer.get();
    lock.unlock();
    // Nothing below may throw: the device now names the buffer.
    guarded([&] {
      trace_line(device->context, "create-buffer " + device->key + " " + std::to_string(samples_count) +
                                      (cyclic ? " cyclic" : " noncyclic") + (buffer ? " ok" : " fail"));
    });
    if (buffer == nullptr) {
      errno = error_number;
      return nullptr;
    }
    if (!buffer->output && device->context->playback) guarded([&] { warn_about_playback(device->context, buffer->step); });
    return buffer.release();
  });
}

// Blocks that could not fit into the DMA memory even one page each are
// refused at once; other counts are checked against the buffer size when
// the buffer is made.
int iio_device_set_kernel_buffers_count(const iio_device* dev, unsigned int nb_buffers) {
  if (nb_buffers == 0) return -EINVAL;
  if (dma_bytes(nb_buffers, 1) == 0) return -ENOMEM;
  std::lock_guard lock(dev->buffer_mutex);
  if (dev->buffer != nullptr) return -EBUSY;
  const_cast<iio_device*>(dev)->kernel_buffers = nb_buffers;
  return 0;
}

const iio_device* iio_buffer_get_device(const iio_buffer* buf) { return buf->device; }

void iio_buffer_destroy(iio_buffer* buf) {
  buffer_ptr owned(buf);
  // The DMA sends out what was queued before the buffer goes, unless the
  // buffer was cancelled; the context timeout bounds the wait.
  if (buf->sending && !buf->cancelled) {
    auto until = buf->device->context->samples.time_of(buf->next_position);
    if (const unsigned timeout_ms = buf->device->context->timeout_ms; timeout_ms != 0)
      until = std::min(until, clock_type::now() + std::chrono::milliseconds(timeout_ms));
    sleep_until(buf, until);
  }
  guarded([&] { trace_line(buf->device->context, buffer_trace_head("destroy-buffer", buf)); });
  guarded([&] { stop_sending(buf); });
  std::lock_guard lock(buf->device->buffer_mutex);
  buf->device->buffer = nullptr;
}

namespace {

// A trace line that cannot be made leaves the call's result as it is.
// A paced block that went through names its first sample on the board's
// clock.
void trace_result(const iio_buffer* buf, const char* operation, std::optional<size_t> samples, ssize_t result) {
  guarded([&] {
    std::string line = buffer_trace_head(operation, buf);
    if (samples) line += " " + std::to_string(*samples);
    line += " -> " + std::to_string(result);
    if (result >= 0 && paced(buf)) line += " at " + std::to_string(buf->block_position);
    trace_line(buf->device->context, line);
  });
}

}  // namespace

ssize_t iio_buffer_push(iio_buffer* buf) {
  return guarded([&] {
    const ssize_t result = push(buf, buf->samples);
    trace_result(buf, "push", buf->samples, result);
    return result;
  });
}

ssize_t iio_buffer_push_partial(iio_buffer* buf, size_t samples_count) {
  return guarded([&] {
    const ssize_t result = push(buf, samples_count);
    trace_result(buf, "push", samples_count, result);
    return result;
  });
}

ssize_t iio_buffer_refill(iio_buffer* buf) {
  return guarded([&] {
    const ssize_t result = refill(buf);
    trace_result(buf, "refill", std::nullopt, result);
    return result;
  });
}

// Safe in a signal handler: one write to an event descriptor.
void iio_buffer_cancel(iio_buffer* buf) {
  buf->cancelled = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(buf->cancel_fd, &one, sizeof one);
}

int iio_buffer_get_poll_fd(iio_buffer* buf) { return buf->poll_fd; }

int iio_buffer_set_blocking_mode(iio_buffer* buf, bool blocking) {
  buf->blocking = blocking;
  return 0;
}

void iio_buffer_set_data(iio_buffer* buf, void* data) { buf->data = data; }
void* iio_buffer_get_data(const iio_buffer* buf) { return buf->data; }

ptrdiff_t iio_buffer_step(const iio_buffer* buf) { return static_cast<ptrdiff_t>(buf->sample_size); }

void* iio_buffer_start(const iio_buffer* buf) { return buf->start(); }

void* iio_buffer_end(const iio_buffer* buf) { return buf->has_block ? buf->start() + buf->bytes : nullptr; }

// A channel disabled since the buffer was made has no place in it.
void* iio_buffer_first(const iio_buffer* buf, const iio_channel* chn) {
  if (!chn->enabled || !in_buffer(buf, chn)) return iio_buffer_end(buf);
  return buf->has_block ? buf->start() + offset_in_sample(buf, chn) : nullptr;
}

ssize_t iio_buffer_foreach_sample(iio_buffer* buf,
                                  ssize_t (*callback)(const iio_channel* chn, void* src, size_t bytes, void* d),
                                  void* data) {
  if (!buf->has_block) return 0;
  ssize_t processed = 0;
  for (std::byte* sample = buf->start(); sample < buf->start() + buf->bytes; sample += buf->sample_size) {
    std::byte* at = sample;
    for (const auto& channel : buf->device->channels) {
      if (!in_buffer(buf, channel.get())) continue;
      const size_t length = channel->format.length / 8;
      for (unsigned r = 0; r < channel->format.repeat; ++r, at += length) {
        if (!channel->enabled) continue;
        const ssize_t result = callback(channel.get(), at, length, data);
        if (result < 0) return result;
        processed += result;
      }
    }
  }
  return processed;
}

namespace {

// Copies one channel's samples between the buffer and a plain array.
size_t copy_channel(const iio_channel* chn, iio_buffer* buf, void* array, size_t len, bool into_buffer,
                    bool convert) {
  if (!in_buffer(buf, chn) || !buf->has_block) return 0;
  const size_t length = chn->format.length / 8;
  auto* plain = static_cast<std::byte*>(array);
  size_t copied = 0;
  for (std::byte* sample = buf->start() + offset_in_sample(buf, chn); sample < buf->start() + buf->bytes;
       sample += buf->sample_size) {
    for (unsigned r = 0; r < chn->format.repeat; ++r) {
      if (copied + length > len) return copied;
      std::byte* word = sample + r * length;
      if (into_buffer) {
        if (convert) convert_out(chn->format, word, plain + copied);
        else std::memcpy(word, plain + copied, length);
      } else {
        if (convert) convert_in(chn->format, plain + copied, word);
        else std::memcpy(plain + copied, word, length);
      }
      copied += length;
    }
  }
  return copied;
}

}  // namespace

size_t iio_channel_read_raw(const iio_channel* chn, iio_buffer* buf, void* dst, size_t len) {
  return copy_channel(chn, buf, dst, len, false, false);
}
size_t iio_channel_read(const iio_channel* chn, iio_buffer* buf, void* dst, size_t len) {
  return copy_channel(chn, buf, dst, len, false, true);
}
size_t iio_channel_write_raw(const iio_channel* chn, iio_buffer* buf, const void* src, size_t len) {
  return copy_channel(chn, buf, const_cast<void*>(src), len, true, false);
}
size_t iio_channel_write(const iio_channel* chn, iio_buffer* buf, const void* src, size_t len) {
  return copy_channel(chn, buf, const_cast<void*>(src), len, true, true);
}

void iio_channel_convert(const iio_channel* chn, void* dst, const void* src) {
  const size_t length = chn->format.length / 8;
  for (unsigned r = 0; r < chn->format.repeat; ++r)
    convert_in(chn->format, static_cast<std::byte*>(dst) + r * length, static_cast<const std::byte*>(src) + r * length);
}

void iio_channel_convert_inverse(const iio_channel* chn, void* dst, const void* src) {
  const size_t length = chn->format.length / 8;
  for (unsigned r = 0; r < chn->format.repeat; ++r)
    convert_out(chn->format, static_cast<std::byte*>(dst) + r * length, static_cast<const std::byte*>(src) + r * length);
}
