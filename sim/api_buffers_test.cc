// Streaming buffers through the libiio calls.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>
#include <algorithm>

#include "sim_env.h"

namespace iiosim::testing {
namespace {

// Checks the buffer calls from the outside, through the libiio functions a client would use. The
// fixture opens a context on first need and enables the wanted transmit channels, and the tests
// then create, push and destroy buffers on that device. Settings come from environment variables
// that are read when a context is created, so a test sets them before its first device lookup.
// Enabled channels stay enabled for the life of the context, which is why tests with several cases
// destroy it between them.
class BufferCalls : public SimTest {
 protected:
  // The transmit device with the given scan channels enabled.
  iio_device* tx_device(bool i, bool q) {
    // An open context is reused, along with the channels already enabled in it; false for a
    // channel means "leave as it is", not "disable".
    if (context == nullptr) open_context();
    iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    if (i) iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
    if (q) iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
    return dds;
  }
  iio_channel* tx_channel(const char* id) { return channel("cf-ad9361-dds-core-lpc", id, true); }
};

TEST_F(BufferCalls, CreationNeedsChannelsSamplesAndAFreeDevice) {
  iio_device* dds = tx_device(false, false);
  errno = 0;
  // No channel is enabled, so the mask is empty and the sample count does not matter.
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, false), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A channel without samples cannot be enabled.
  iio_channel_enable(tx_channel("altvoltage0"));
  EXPECT_FALSE(iio_channel_is_enabled(tx_channel("altvoltage0")));
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, true), nullptr);

  iio_channel_enable(tx_channel("voltage0"));
  errno = 0;
  // With voltage0 enabled, the zero sample count is the only reason left to refuse.
  EXPECT_EQ(iio_device_create_buffer(dds, 0, false), nullptr);
  EXPECT_EQ(errno, EINVAL);

  iio_buffer* first = iio_device_create_buffer(dds, 1024, false);
  ASSERT_NE(first, nullptr);
  errno = 0;
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, false), nullptr);
  EXPECT_EQ(errno, EBUSY);
  iio_buffer_destroy(first);
  // Works because destroying the first buffer cleared the device's pointer to it.
  iio_buffer* again = iio_device_create_buffer(dds, 1024, true);
  EXPECT_NE(again, nullptr);
  iio_buffer_destroy(again);

  // Far too many samples for the address space.
  errno = 0;
  // One channel makes a sample 2 bytes, so the largest count that fits is SIZE_MAX / 2. One more
  // would wrap the byte size round to 0, and the division check catches it before anything is
  // allocated.
  EXPECT_EQ(iio_device_create_buffer(dds, SIZE_MAX / 2 + 1, false), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST_F(BufferCalls, NoBufferFaultFailsWithEnomem) {
  set("IIOSIM_FAULTS", "no-buffer");
  iio_device* dds = tx_device(true, true);
  errno = 0;
  // Channels and sample count are valid here, so ENOMEM can only come from the fault.
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, true), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST_F(BufferCalls, SampleSizeAndPointersFollowTheEnabledChannels) {
  // Offsets are in bytes from the start of the buffer. A lone channel sits at 0 whichever it is;
  // with both enabled, voltage1 follows one 2-byte word after voltage0.
  const struct {
    bool i, q;
    ssize_t size;
    ptrdiff_t i_offset, q_offset;  // -1: the end of the buffer
  } cases[] = {
      {true, true, 4, 0, 2},
      {false, true, 2, -1, 0},
      {true, false, 2, 0, -1},
  };
  for (const auto& c : cases) {
    SetUp();
    // Makes tx_device open a new context, so channels enabled for the last case do not leak into
    // this one.
    context = nullptr;
    iio_device* dds = tx_device(c.i, c.q);
    EXPECT_EQ(iio_device_get_sample_size(dds), c.size);
    iio_buffer* buffer = iio_device_create_buffer(dds, 100, false);
    ASSERT_NE(buffer, nullptr);
    // Taken from the lowest enabled channel, whose first word is the start of the buffer. A
    // disabled channel would give the end instead.
    auto* start = static_cast<char*>(iio_buffer_first(buffer, c.i ? tx_channel("voltage0") : tx_channel("voltage1")));
    auto* end = static_cast<char*>(iio_buffer_end(buffer));
    EXPECT_EQ(iio_buffer_step(buffer), c.size);
    EXPECT_EQ(end - start, 100 * c.size);
    const auto offset = [&](const char* id) -> ptrdiff_t {
      auto* p = static_cast<char*>(iio_buffer_first(buffer, tx_channel(id)));
      return p == end ? -1 : p - start;
    };
    EXPECT_EQ(offset("voltage0"), c.i_offset);
    EXPECT_EQ(offset("voltage1"), c.q_offset);
    // The channel has no place in the scan, so it gets the end pointer, and a loop from first to
    // end does nothing.
    EXPECT_EQ(iio_buffer_first(buffer, tx_channel("altvoltage0")), end);
    iio_buffer_destroy(buffer);
    iio_context_destroy(context);
    context = nullptr;
  }
  iio_device* dds = tx_device(false, false);
  EXPECT_EQ(iio_device_get_sample_size(dds), 0);
}

TEST_F(BufferCalls, CyclicBufferTakesOnePush) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 10000, true);
  ASSERT_NE(buffer, nullptr);
  void* start = iio_buffer_first(buffer, tx_channel("voltage0"));
  // A push returns bytes, not samples: 10000 samples of two 2-byte words make 40000.
  EXPECT_EQ(iio_buffer_push(buffer), 40000);
  // A cyclic buffer has a single block, so the address must not move after the push.
  EXPECT_EQ(iio_buffer_first(buffer, tx_channel("voltage0")), start);
  EXPECT_EQ(iio_buffer_push(buffer), -EBUSY);
  iio_buffer_destroy(buffer);
}

TEST_F(BufferCalls, NonCyclicBufferRotatesThroughFourBlocksThatKeepTheirSamples) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 1000, false);
  ASSERT_NE(buffer, nullptr);
  void* blocks[5];
  for (int push = 0; push < 5; ++push) {
    blocks[push] = iio_buffer_first(buffer, tx_channel("voltage0"));
    auto* words = static_cast<std::int16_t*>(blocks[push]);
    if (push < 4) {
      EXPECT_EQ(words[0], 0) << push;  // a fresh block is zeroed
      words[0] = static_cast<std::int16_t>(100 + push);
      // The last word of the block: 1000 samples of two words are 2000 words, indexed 0 to 1999.
      words[1999] = static_cast<std::int16_t>(-100 - push);
    }
    // Read before the push, since the end belongs to the current block and moves with it.
    EXPECT_EQ(iio_buffer_end(buffer), static_cast<char*>(blocks[push]) + 4000);
    EXPECT_EQ(iio_buffer_push(buffer), 4000) << push;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(blocks[a], blocks[b]);
  // After the fourth push the index goes from 3 back to 0.
  EXPECT_EQ(blocks[4], blocks[0]);
  const auto* recycled = static_cast<const std::int16_t*>(blocks[4]);
  // Still the value written before the first push: the fifth round writes nothing, and neither
  // pushing nor rotating clears a block.
  EXPECT_EQ(recycled[0], 100);
  EXPECT_EQ(recycled[1999], -100);
  iio_buffer_destroy(buffer);
}

TEST_F(BufferCalls, PushFailLetsTheFirstPushesThrough) {
  const struct {
    const char* fault;
    int good_pushes;
  } cases[] = {{"push-fail", 0}, {"push-fail=2", 2}};
  for (const auto& c : cases) {
    SetUp();
    context = nullptr;
    set("IIOSIM_FAULTS", c.fault);
    iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 64, false);
    ASSERT_NE(buffer, nullptr);
    // Two pushes beyond the good ones show that the fault lasts once it has begun. 256 is 64
    // samples of 4 bytes.
    for (int push = 0; push < c.good_pushes + 2; ++push)
      EXPECT_EQ(iio_buffer_push(buffer), push < c.good_pushes ? 256 : -ETIMEDOUT) << c.fault << " " << push;
    iio_buffer_destroy(buffer);
    iio_context_destroy(context);
    context = nullptr;
  }
}

TEST_F(BufferCalls, ReceiveBuffersRotateThroughBlocksOfQuietNoise) {
  open_context();
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  iio_channel* i = iio_device_find_channel(lpc, "voltage0", false);
  iio_channel_enable(i);
  iio_channel_enable(iio_device_find_channel(lpc, "voltage1", false));
  iio_buffer* rx = iio_device_create_buffer(lpc, 512, false);
  ASSERT_NE(rx, nullptr);
  // No block is the program's before the first refill.
  EXPECT_EQ(iio_buffer_start(rx), nullptr);
  // Pushing is for transmit buffers; the direction was fixed at creation by the enabled channel.
  EXPECT_EQ(iio_buffer_push(rx), -EBADF);
  std::vector<void*> starts;
  std::vector<std::int16_t> first;
  for (int refill = 0; refill < 5; ++refill) {
    // 512 samples of two 2-byte words.
    ASSERT_EQ(iio_buffer_refill(rx), 2048);
    starts.push_back(iio_buffer_start(rx));
    const auto* words = static_cast<const std::int16_t*>(iio_buffer_first(rx, i));
    if (refill == 0) first.assign(words, words + 1024);
  }
  // Four kernel blocks in turn.
  EXPECT_NE(starts[0], starts[1]);
  EXPECT_EQ(starts[0], starts[4]);
  int largest = 0;
  double mean = 0;
  for (std::int16_t word : first) {
    largest = std::max(largest, std::abs(static_cast<int>(word)));
    mean += word / 1024.0;
  }
  EXPECT_GT(largest, 0);
  EXPECT_LT(largest, 40);  // a receiver with no signal: a few steps of 2048
  EXPECT_LT(std::abs(mean), 1.0);
  iio_buffer_destroy(rx);

  // The same seed hears the same noise; another seed other noise.
  auto first_block = [&](const char* seed) {
    set("IIOSIM_SEED", seed);
    open_context();
    iio_device* device = iio_context_find_device(context, "cf-ad9361-lpc");
    iio_channel* chn = iio_device_find_channel(device, "voltage0", false);
    iio_channel_enable(chn);
    iio_buffer* buffer = iio_device_create_buffer(device, 512, false);
    // Only voltage0 is enabled in this context, so 512 samples take 1024 bytes, half of the size
    // above.
    EXPECT_EQ(iio_buffer_refill(buffer), 1024);
    const auto* words = static_cast<const std::int16_t*>(iio_buffer_start(buffer));
    // Copied out because the block must not be read once the buffer is destroyed.
    std::vector<std::int16_t> copy(words, words + 512);
    iio_buffer_destroy(buffer);
    return copy;
  };
  EXPECT_EQ(first_block("7"), first_block("7"));
  EXPECT_NE(first_block("7"), first_block("8"));

  iio_buffer* tx = iio_device_create_buffer(tx_device(true, true), 16, true);
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(iio_buffer_refill(tx), -EBADF);
  iio_buffer_destroy(tx);
}

TEST_F(BufferCalls, RealTimePushWaitsForTheHardwareOnceTheQueueIsFull) {
  set("IIOSIM_REALTIME", nullptr);
  iio_device* dds = tx_device(true, true);
  // The rate is set before the pushes because each push reads it to work out its wait. The result
  // 8 counts seven digits and the closing zero byte.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "sampling_frequency", "2500000"), 8);
  // 0.1 s of samples per block: three pushes go straight into the queue,
  // the fourth and fifth wait for a block each.
  iio_buffer* buffer = iio_device_create_buffer(dds, 250000, false);
  ASSERT_NE(buffer, nullptr);
  // The clock starts after creation, so the time for allocating the blocks is not measured.
  const auto start = std::chrono::steady_clock::now();
  for (int push = 0; push < 3; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  const auto queued = std::chrono::steady_clock::now();
  for (int push = 0; push < 2; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  const auto done = std::chrono::steady_clock::now();
  // Below the 100 ms length of one block, so a wait in any of the first three pushes would show.
  EXPECT_LT(queued - start, std::chrono::milliseconds(80));
  // Two waits of 100 ms each. The lower limit is firm, while the upper one leaves room for a slow
  // machine.
  EXPECT_GE(done - start, std::chrono::milliseconds(200));
  EXPECT_LT(done - start, std::chrono::milliseconds(1000));
  iio_buffer_destroy(buffer);
}

}  // namespace
}  // namespace iiosim::testing
