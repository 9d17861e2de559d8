// SPDX-License-Identifier: GPL-2.0-or-later
// Where a streaming buffer's blocks lie on the board's sample clock, as
// the DMA moves them through the kernel's block queue. Everything is in
// sample positions; the buffer layer turns them into deadlines.
//
// Receive: all blocks are queued when the buffer is made and the hardware
// fills them back to back from that position on. A refill gives back the
// block the program holds and takes the oldest filled one. When every
// block is filled and none has been given back, the hardware has nowhere
// to write: it overflows, and the samples until the next block is given
// back are lost (that block starts later in the stream).
//
// Transmit: a push queues the block the program holds and takes a free one
// back, waiting while every other block is queued. The hardware sends the
// queued blocks back to back from the first push on; a push that comes
// after the queue has run dry underflows: zeros went out meanwhile, and
// the block starts that much later.
#pragma once

#include <cstdint>
#include <deque>

namespace iiosim {

// The kernel's default number of blocks a buffer (iio_device_set_kernel_buffers_count).
constexpr unsigned kKernelBlocks = 4;

// Bits of the streaming cores' DMA status register (write 1 to clear).
constexpr std::uint32_t kDmaStatusRegister = 0x80000088;
constexpr std::uint32_t kReceiveOverflowBit = 1u << 2;
constexpr std::uint32_t kTransmitUnderflowBit = 1u << 0;

class receive_schedule {
 public:
  receive_schedule(std::uint64_t start, std::uint64_t block_samples, unsigned blocks);

  // The program gives back the block it holds, if it holds one, at `now`.
  void give_back(std::uint64_t now);
  // The position from which the next filled block can be taken (`now`
  // when one is filled already).
  std::uint64_t ready_at(std::uint64_t now);
  // Takes the oldest filled block (ready_at(now) <= now): its start.
  std::uint64_t take(std::uint64_t now);

  std::uint64_t lost() const { return lost_; }  // samples lost to overflows so far
  bool overflowed() const { return lost_ > 0; }

 private:
  void advance(std::uint64_t now);

  std::uint64_t block_samples_;
  bool filling_ = true;
  std::uint64_t fill_start_;     // the block being filled, while filling_
  unsigned idle_;                // empty blocks queued behind it
  std::uint64_t stopped_at_ = 0; // where the hardware stopped, while !filling_
  std::deque<std::uint64_t> filled_;  // starts of the filled blocks, oldest first
  bool held_ = false;            // the program holds a block
  std::uint64_t lost_ = 0;
};

struct queued_block {
  std::uint64_t start;
  std::uint64_t gap;  // zeros sent before it (an underflow), 0 when none
};

class send_schedule {
 public:
  explicit send_schedule(unsigned blocks) : blocks_(blocks < 1 ? 1 : blocks) {}

  // The position at which a push of `samples` at `now` gets a free block
  // back (`now` when it need not wait).
  std::uint64_t free_after_push(std::uint64_t now, std::uint64_t samples) const;
  // Queues the program's block of `samples` at `now`.
  queued_block push(std::uint64_t now, std::uint64_t samples);
  // Where the next block would start if pushed at `now`.
  std::uint64_t next_start(std::uint64_t now) const;

  std::uint64_t underflowed_samples() const { return zeros_; }
  bool underflowed() const { return zeros_ > 0; }

 private:
  unsigned blocks_;
  std::deque<std::uint64_t> queued_;  // ends of the queued blocks, oldest first
  std::uint64_t end_ = 0;             // end of the last queued block
  bool started_ = false;
  std::uint64_t zeros_ = 0;
};

}  // namespace iiosim
