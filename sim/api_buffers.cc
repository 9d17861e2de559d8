// libiio entry points: streaming buffers.
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "objects.h"
#include "topology.h"

using namespace iiosim;

namespace {

// Hands out sample buffers for a device, takes the samples pushed into them and answers where a
// channel's words lie. Creation freezes the enabled channels into a mask, so enabling another
// channel later does not change an existing buffer. The device points at its one buffer until
// destroy clears that pointer. Creating, pushing, refilling and destroying each leave a line in
// the context's trace.
std::string buffer_trace_head(const char* operation, const iio_buffer* buf) {
  return std::string(operation) + " " + buf->device->id;
}

// Creates the buffer or sets `error_number`.
iio_buffer* new_buffer(iio_device* device, size_t samples, bool cyclic, int& error_number) {
  unsigned mask = 0;
  bool output = false;
  for (const auto& channel : device->channels)
    if (channel->enabled) {
      // The shift needs an index of 0 or more; set_enabled sees to that by leaving channels
      // without one disabled.
      mask |= 1u << channel->scan_index;
      output = channel->output;
    }
  const size_t sample_size = static_cast<size_t>(std::popcount(mask)) * kScanWordBytes;
  // The comma stores the error and then yields nullptr. An empty mask must be refused here,
  // because the sample size is then 0 and the overflow check below divides by it.
  if (samples == 0 || mask == 0) return error_number = EINVAL, nullptr;
  if (device->buffer != nullptr) return error_number = EBUSY, nullptr;
  if (device->context->settings.faults.no_buffer) return error_number = ENOMEM, nullptr;
  if (samples > SIZE_MAX / sample_size) return error_number = ENOMEM, nullptr;

  auto buffer = std::make_unique<iio_buffer>();
  buffer->device = device;
  buffer->samples = samples;
  buffer->sample_size = sample_size;
  buffer->bytes = samples * sample_size;
  buffer->cyclic = cyclic;
  buffer->output = output;
  buffer->mask = mask;
  // A cyclic or receive buffer stays in one block; a streaming transmit
  // buffer rotates through the kernel's blocks.
  const unsigned blocks = output && !cyclic ? kKernelBlocks : 1;
  for (unsigned i = 0; i < blocks; ++i) {
    buffer->blocks.emplace_back(static_cast<std::byte*>(std::calloc(buffer->bytes, 1)));
    if (!buffer->blocks.back()) return error_number = ENOMEM, nullptr;
  }
  // Set only once the blocks are allocated, so a failed creation leaves the device free for
  // another try. The caller owns the buffer; the device keeps a plain pointer.
  device->buffer = buffer.get();
  return buffer.release();
}

ssize_t push(iio_buffer* buf) {
  iio_context* context = buf->device->context;
  // Counted before the checks, so refused pushes count too, and kept in the context, so its
  // buffers share one count. With a limit of 2, pushes 1 and 2 pass and the third gives
  // -ETIMEDOUT.
  ++context->pushes;
  const auto& fail_after = context->settings.faults.pushes_before_fail;
  if (!buf->output) return -EBADF;
  if (fail_after && context->pushes > *fail_after) return -ETIMEDOUT;
  if (buf->cyclic && buf->cyclic_pushed) return -EBUSY;

  if (context->capture) {
    // Recorded before the block index moves on, while the pushed block is still the current one. A
    // recording error is reported, but the push still succeeds.
    const std::string error = context->capture->record(buf->start(), buf->bytes, context->values.sampling_hz,
                                                       context->values.tx_lo_hz, buf->cyclic,
                                                       context->settings.capture_max_samples);
    if (!error.empty()) report(error);
  }
  if (buf->cyclic) {
    buf->cyclic_pushed = true;
  } else {
    if (context->settings.realtime) {
      const auto now = send_queue::clock::now();
      std::this_thread::sleep_until(buf->queue.queue_block(now, buf->samples, context->values.sampling_hz));
    }
    buf->current = (buf->current + 1) % buf->blocks.size();
  }
  return static_cast<ssize_t>(buf->bytes);
}

}  // namespace

iio_buffer* iio_device_create_buffer(const iio_device* dev, size_t samples_count, bool cyclic) {
  auto* device = const_cast<iio_device*>(dev);
  int error_number = 0;
  iio_buffer* buffer = new_buffer(device, samples_count, cyclic, error_number);
  trace_line(device->context, "create-buffer " + device->id + " " + std::to_string(samples_count) +
                                  (cyclic ? " cyclic" : " noncyclic") + (buffer ? " ok" : " fail"));
  // Set after tracing, since writing the trace may itself change errno.
  if (buffer == nullptr) errno = error_number;
  return buffer;
}

const iio_device* iio_buffer_get_device(const iio_buffer* buf) { return buf->device; }

void iio_buffer_destroy(iio_buffer* buf) {
  trace_line(buf->device->context, buffer_trace_head("destroy-buffer", buf));
  buf->device->buffer = nullptr;
  delete buf;
}

ssize_t iio_buffer_push(iio_buffer* buf) {
  const ssize_t result = push(buf);
  trace_line(buf->device->context, buffer_trace_head("push", buf) + " " + std::to_string(buf->samples) + " -> " +
                                       std::to_string(result));
  return result;
}

// Nothing is received: a refill hands back silence at once.
ssize_t iio_buffer_refill(iio_buffer* buf) {
  ssize_t result = -EBADF;
  if (!buf->output) {
    std::memset(buf->start(), 0, buf->bytes);
    result = static_cast<ssize_t>(buf->bytes);
  }
  trace_line(buf->device->context, buffer_trace_head("refill", buf) + " -> " + std::to_string(result));
  return result;
}

ptrdiff_t iio_buffer_step(const iio_buffer* buf) { return static_cast<ptrdiff_t>(buf->sample_size); }

void* iio_buffer_end(const iio_buffer* buf) { return buf->start() + buf->bytes; }

void* iio_buffer_first(const iio_buffer* buf, const iio_channel* chn) {
  if (chn->device != buf->device || chn->scan_index < 0 || (buf->mask & (1u << chn->scan_index)) == 0)
    return iio_buffer_end(buf);
  // Counts the enabled channels below this one. With mask 0b11 and index 1, one bit is left, so
  // the channel starts one word in; with mask 0b10 it starts at 0.
  const unsigned lower = buf->mask & ((1u << chn->scan_index) - 1);
  return buf->start() + static_cast<size_t>(std::popcount(lower)) * kScanWordBytes;
}
