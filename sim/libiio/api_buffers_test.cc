// SPDX-License-Identifier: GPL-2.0-or-later
// Streaming buffers through the libiio calls.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <algorithm>
#include <climits>
#include <sstream>
#include <string>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

// Checks how libiio's buffer calls behave on the simulated board: creation, push and refill,
// timing, over- and underrun, sample layout and format conversion. This fixture finds the transmit
// device and its channels; PacedBuffers adds real-time pacing at a fixed rate, and StreamGaps adds
// a played ramp, a trace and a capture on top of that. The tests share `context`, and devices and
// channels are looked up from it, so they must be looked up again after it is replaced. IIOSIM
// settings are put in place before the context that is to use them is opened.
class BufferCalls : public SimTest {
 protected:
  // The transmit device with the given scan channels enabled.
  iio_device* tx_device(bool i, bool q) {
    // Opens a context only when there is none, so a test that has already prepared one, such as a
    // fixture that has set the sample rate, keeps it.
    if (context == nullptr) open_context();
    iio_device* dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    // The flags only ever enable: passing false leaves a channel as it was. A test that needs a
    // channel off must start from a fresh context.
    if (i) iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
    if (q) iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
    return dds;
  }
  // Finds the channel by id on the same transmit device as tx_device, which has to run first when
  // no context is open yet.
  iio_channel* tx_channel(const char* id) { return channel("cf-ad9361-dds-core-lpc", id, true); }
};

TEST_F(BufferCalls, CreationNeedsChannelsSamplesAndAFreeDevice) {
  iio_device* dds = tx_device(false, false);
  // errno is cleared before a call that should fail, so that a value left by an earlier failure
  // cannot satisfy the check after it.
  errno = 0;
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, false), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A channel without samples cannot be enabled.
  iio_channel_enable(tx_channel("altvoltage0"));
  // Enabling reports no error, so the refusal shows only in the channel's state. The device
  // therefore still has nothing to stream and the next creation fails as well.
  EXPECT_FALSE(iio_channel_is_enabled(tx_channel("altvoltage0")));
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, true), nullptr);

  iio_channel_enable(tx_channel("voltage0"));
  errno = 0;
  EXPECT_EQ(iio_device_create_buffer(dds, 0, false), nullptr);
  EXPECT_EQ(errno, EINVAL);

  // The first buffer stays alive while the second is tried, which makes the device busy. Creating
  // one again after the destroy shows that destroying gives the device back.
  iio_buffer* first = iio_device_create_buffer(dds, 1024, false);
  ASSERT_NE(first, nullptr);
  errno = 0;
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, false), nullptr);
  EXPECT_EQ(errno, EBUSY);
  iio_buffer_destroy(first);
  iio_buffer* again = iio_device_create_buffer(dds, 1024, true);
  EXPECT_NE(again, nullptr);
  iio_buffer_destroy(again);

  // Far too many samples for the address space.
  errno = 0;
  // With only voltage0 enabled a sample takes 2 bytes, so this count times 2 wraps around to
  // exactly 0 in size_t. A size computed without an overflow check would look like an empty
  // request instead of an impossible one.
  EXPECT_EQ(iio_device_create_buffer(dds, SIZE_MAX / 2 + 1, false), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST_F(BufferCalls, NoBufferFaultFailsWithEnomem) {
  set("IIOSIM_FAULTS", "no-buffer");
  iio_device* dds = tx_device(true, true);
  errno = 0;
  // The request is tiny, 1024 samples of 4 bytes, so ENOMEM can come only from the fault and not
  // from the real memory bound.
  EXPECT_EQ(iio_device_create_buffer(dds, 1024, true), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

// The kernel's DMA memory bounds the blocks: counts and sizes beyond it
// fail at once with ENOMEM, and what a destroyed buffer held is free again.
TEST_F(BufferCalls, KernelDmaMemoryBoundsBlockCountsAndSizes) {
  iio_device* dds = tx_device(true, true);
  const struct {
    // 65536 is the largest count accepted, and 65537 is the first one refused.
    unsigned count;
    int result;
  } counts[] = {{UINT_MAX, -ENOMEM}, {65537, -ENOMEM}, {65536, 0}, {1000, 0}};
  // The order of the table matters: the last accepted count, 1000, stays in force for the
  // creations below.
  for (const auto& c : counts) EXPECT_EQ(iio_device_set_kernel_buffers_count(dds, c.count), c.result) << c.count;

  // 1000 blocks of 4 MB each are far beyond it; one of them is not.
  errno = 0;
  // Both channels are on, so 1 << 20 samples are 4 MiB, and 1000 such blocks come to about 4 GB.
  EXPECT_EQ(iio_device_create_buffer(dds, 1 << 20, false), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  // A cyclic buffer uses a single block whatever count is set, so the same size fits here although
  // the count is still 1000.
  iio_buffer* one_block = iio_device_create_buffer(dds, 1 << 20, true);
  ASSERT_NE(one_block, nullptr);
  iio_buffer_destroy(one_block);

  // Two buffers share the memory: 160 MiB and 120 MiB do not fit together.
  iio_buffer* tx = iio_device_create_buffer(dds, 40 << 20, true);
  ASSERT_NE(tx, nullptr);
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
  iio_channel_enable(iio_device_find_channel(lpc, "voltage1", false));
  // One block keeps the receive buffer at 30 << 20 samples times 4 bytes, 120 MiB in all. With
  // more blocks it could fail by its own size, and the test would no longer show that the two
  // buffers share the memory.
  ASSERT_EQ(iio_device_set_kernel_buffers_count(lpc, 1), 0);
  errno = 0;
  EXPECT_EQ(iio_device_create_buffer(lpc, 30 << 20, false), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  iio_buffer_destroy(tx);
  // The same request now succeeds, so what it lacked before was the memory held by the transmit
  // buffer.
  iio_buffer* rx = iio_device_create_buffer(lpc, 30 << 20, false);
  EXPECT_NE(rx, nullptr);
  if (rx != nullptr) iio_buffer_destroy(rx);
}

namespace {

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor opendir itself
// uses is counted too, which does no harm because callers compare two counts taken the same way.
// Returns -1 when the directory cannot be opened.
int open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// Buffer creation with the descriptor limit at `room` free descriptors:
// every try fails with EMFILE and leaves no descriptor open. Empty when so.
std::string creation_without_descriptors(iio_device* device, int room) {
  const int before = open_descriptors();
  // open returns the lowest free descriptor number, so opening and closing a file tells where the
  // next descriptor would go.
  const int lowest_free = open("/dev/null", O_RDONLY);
  if (lowest_free < 0) return "cannot open /dev/null";
  close(lowest_free);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit lowered = saved;
  // RLIMIT_NOFILE is one above the highest number allowed. With 7 as the lowest free number and
  // room 1, the limit becomes 8 and descriptor 7 is the last one that can be handed out.
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free + room);
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return "cannot lower the descriptor limit";
  std::string problem;
  // Several tries in a row, so that a descriptor lost on each one would add up in the count below.
  // The loop stops at the first unexpected result and keeps its text.
  for (int attempt = 0; attempt < 5 && problem.empty(); ++attempt) {
    errno = 0;
    iio_buffer* buffer = iio_device_create_buffer(device, 1024, false);
    if (buffer != nullptr) problem = "a buffer was made";
    else if (errno != EMFILE) problem = "errno " + std::to_string(errno);
  }
  // The limit has to be restored before counting, because opendir needs a descriptor of its own
  // and would fail with no room left.
  setrlimit(RLIMIT_NOFILE, &saved);
  const int after = open_descriptors();
  if (problem.empty() && after != before)
    problem = std::to_string(after - before) + " descriptors left open";
  // A last creation under the old limit shows that the failed tries did not leave the device busy.
  iio_buffer* buffer = iio_device_create_buffer(device, 1024, false);
  if (problem.empty() && buffer == nullptr) problem = "no buffer once descriptors are free";
  if (buffer != nullptr) iio_buffer_destroy(buffer);
  return problem;
}

}  // namespace

// Run in a child process, whose descriptor limit is its own.
TEST_F(BufferCalls, CreationFailingForWantOfDescriptorsLeavesNoneOpen) {
  iio_device* dds = tx_device(true, true);
  // With no room the first descriptor already fails. With room for one, creation gets that one and
  // fails on a later one, so it has to close what it had opened.
  for (const int room : {0, 1}) {
    // The child reports through its exit status and standard error. A problem text breaks the "^$"
    // match, and the test then prints it. _Exit ends the child without running the fixture's
    // teardown or exit handlers.
    EXPECT_EXIT(
        {
          const std::string problem = creation_without_descriptors(dds, room);
          std::fputs(problem.c_str(), stderr);
          std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$")
        << "room for " << room << " descriptors";
  }
}

TEST_F(BufferCalls, SampleSizeAndPointersFollowTheEnabledChannels) {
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
    // Each case needs a fresh context, since enabled channels would otherwise carry over from the
    // case before. Clearing the pointer makes tx_device open a new one.
    SetUp();
    context = nullptr;
    iio_device* dds = tx_device(c.i, c.q);
    EXPECT_EQ(iio_device_get_sample_size(dds), c.size);
    iio_buffer* buffer = iio_device_create_buffer(dds, 100, false);
    ASSERT_NE(buffer, nullptr);
    // The start is taken from a channel known to be enabled in this case, because iio_buffer_first
    // returns the buffer's end for a disabled one.
    auto* start = static_cast<char*>(iio_buffer_first(buffer, c.i ? tx_channel("voltage0") : tx_channel("voltage1")));
    auto* end = static_cast<char*>(iio_buffer_end(buffer));
    EXPECT_EQ(iio_buffer_step(buffer), c.size);
    // 100 samples take 400 bytes with both channels and 200 with one.
    EXPECT_EQ(end - start, 100 * c.size);
    const auto offset = [&](const char* id) -> ptrdiff_t {
      auto* p = static_cast<char*>(iio_buffer_first(buffer, tx_channel(id)));
      return p == end ? -1 : p - start;
    };
    EXPECT_EQ(offset("voltage0"), c.i_offset);
    EXPECT_EQ(offset("voltage1"), c.q_offset);
    EXPECT_EQ(iio_buffer_first(buffer, tx_channel("altvoltage0")), end);
    iio_buffer_destroy(buffer);
    iio_context_destroy(context);
    context = nullptr;
  }
  // The loop left no context open, so this call starts a new one with no channel enabled, and the
  // sample size is 0.
  iio_device* dds = tx_device(false, false);
  EXPECT_EQ(iio_device_get_sample_size(dds), 0);
}

TEST_F(BufferCalls, CyclicBufferTakesOnePush) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 10000, true);
  ASSERT_NE(buffer, nullptr);
  void* start = iio_buffer_first(buffer, tx_channel("voltage0"));
  // 10000 samples of 4 bytes. The push hands over the one block there is, which then repeats, so
  // the buffer does not move to another block and a second push is refused with -EBUSY.
  EXPECT_EQ(iio_buffer_push(buffer), 40000);
  EXPECT_EQ(iio_buffer_first(buffer, tx_channel("voltage0")), start);
  EXPECT_EQ(iio_buffer_push(buffer), -EBUSY);
  iio_buffer_destroy(buffer);
}

TEST_F(BufferCalls, NonCyclicBufferRotatesThroughFourBlocksThatKeepTheirSamples) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 1000, false);
  ASSERT_NE(buffer, nullptr);
  // Five pushes over four blocks: the fifth must come round to the first block again.
  void* blocks[5];
  for (int push = 0; push < 5; ++push) {
    blocks[push] = iio_buffer_first(buffer, tx_channel("voltage0"));
    auto* words = static_cast<std::int16_t*>(blocks[push]);
    if (push < 4) {
      EXPECT_EQ(words[0], 0) << push;  // a fresh block is zeroed
      words[0] = static_cast<std::int16_t>(100 + push);
      // A block is 1000 samples of two words, so 1999 is the index of its last word. Marking both
      // ends shows that the whole block survives the round.
      words[1999] = static_cast<std::int16_t>(-100 - push);
    }
    EXPECT_EQ(iio_buffer_end(buffer), static_cast<char*>(blocks[push]) + 4000);
    EXPECT_EQ(iio_buffer_push(buffer), 4000) << push;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(blocks[a], blocks[b]);
  EXPECT_EQ(blocks[4], blocks[0]);
  // Read before the buffer is destroyed, since the blocks belong to it. Only the first four rounds
  // write, so the marks of round 0, 100 and -100, must still be there.
  const auto* recycled = static_cast<const std::int16_t*>(blocks[4]);
  EXPECT_EQ(recycled[0], 100);
  EXPECT_EQ(recycled[1999], -100);
  iio_buffer_destroy(buffer);
}

TEST_F(BufferCalls, PushFailLetsTheFirstPushesThrough) {
  const struct {
    const char* fault;
    // The number of pushes that succeed before the fault sets in; without a number in the setting,
    // the first push fails already.
    int good_pushes;
  } cases[] = {{"push-fail", 0}, {"push-fail=2", 2}};
  for (const auto& c : cases) {
    SetUp();
    context = nullptr;
    set("IIOSIM_FAULTS", c.fault);
    iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), 64, false);
    ASSERT_NE(buffer, nullptr);
    // Two pushes beyond the good ones show that the fault lasts. For "push-fail=2" the results are
    // 256, 256, -ETIMEDOUT, -ETIMEDOUT, where 256 is 64 samples of 4 bytes.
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
  EXPECT_EQ(iio_buffer_push(rx), -EBADF);
  std::vector<void*> starts;
  std::vector<std::int16_t> first;
  for (int refill = 0; refill < 5; ++refill) {
    ASSERT_EQ(iio_buffer_refill(rx), 2048);
    starts.push_back(iio_buffer_start(rx));
    const auto* words = static_cast<const std::int16_t*>(iio_buffer_first(rx, i));
    // The first block is copied, because the fifth refill hands out the same memory with new
    // samples in it.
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
  // Noise without an offset averages out near zero, so a mean of a whole step or more would mean a
  // bias in the samples.
  EXPECT_LT(std::abs(mean), 1.0);
  iio_buffer_destroy(rx);

  // The same seed hears the same noise; another seed other noise.
  auto first_block = [&](const char* seed) {
    set("IIOSIM_SEED", seed);
    // A new context for each seed. Only voltage0 is enabled in it, so the block holds 512 words of
    // 2 bytes with no Q between them.
    open_context();
    iio_device* device = iio_context_find_device(context, "cf-ad9361-lpc");
    iio_channel* chn = iio_device_find_channel(device, "voltage0", false);
    iio_channel_enable(chn);
    iio_buffer* buffer = iio_device_create_buffer(device, 512, false);
    EXPECT_EQ(iio_buffer_refill(buffer), 1024);
    const auto* words = static_cast<const std::int16_t*>(iio_buffer_start(buffer));
    // The words are copied out before the destroy, which ends the block's lifetime.
    std::vector<std::int16_t> copy(words, words + 512);
    iio_buffer_destroy(buffer);
    return copy;
  };
  EXPECT_EQ(first_block("7"), first_block("7"));
  EXPECT_NE(first_block("7"), first_block("8"));

  iio_buffer* tx = iio_device_create_buffer(tx_device(true, true), 16, true);
  ASSERT_NE(tx, nullptr);
  // Refill belongs to receive buffers, so a transmit buffer answers with -EBADF, just as a receive
  // buffer refused the push above.
  EXPECT_EQ(iio_buffer_refill(tx), -EBADF);
  iio_buffer_destroy(tx);
}

TEST_F(BufferCalls, RealTimePushWaitsForTheHardwareOnceTheQueueIsFull) {
  set("IIOSIM_REALTIME", nullptr);
  iio_device* dds = tx_device(true, true);
  // Attribute writes return the length including the terminating zero: seven digits give 8.
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "sampling_frequency", "2500000"), 8);
  // 0.1 s of samples per block: three pushes go straight into the queue,
  // the fourth and fifth wait for a block each.
  iio_buffer* buffer = iio_device_create_buffer(dds, 250000, false);
  ASSERT_NE(buffer, nullptr);
  // A push must get a free block back before it returns. Four blocks leave three to queue while
  // the program holds the fourth, so push four returns when the first block has played, at about
  // 0.1 s, and push five at about 0.2 s. The upper bounds are loose to allow for a slow machine.
  const auto start = std::chrono::steady_clock::now();
  for (int push = 0; push < 3; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  const auto queued = std::chrono::steady_clock::now();
  for (int push = 0; push < 2; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  const auto done = std::chrono::steady_clock::now();
  EXPECT_LT(queued - start, std::chrono::milliseconds(80));
  EXPECT_GE(done - start, std::chrono::milliseconds(200));
  EXPECT_LT(done - start, std::chrono::milliseconds(1000));
  iio_buffer_destroy(buffer);
}


// Real-time tests: 250000 samples at 2.5 MHz, 0.1 s a block.
class PacedBuffers : public BufferCalls {
 protected:
  static constexpr size_t kSamples = 250000;
  void SetUp() override {
    // The context is opened after the base set-up and the pacing setting, and the rate is written
    // into it. tx_device later finds this context open and keeps it, and with it the rate.
    BufferCalls::SetUp();
    set("IIOSIM_REALTIME", nullptr);
    open_context();
    ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "sampling_frequency", "2500000"), 8);
  }
  // Wall time of one step on the monotonic clock. An ASSERT inside the step leaves only the step,
  // not the test around it.
  static double seconds_of(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(PacedBuffers, PushFailsWithEtimedoutWhenTheWaitExceedsTheTimeout) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), kSamples, false);
  ASSERT_NE(buffer, nullptr);
  for (int push = 0; push < 3; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  // The timeout is shortened only once the queue is full. The next block comes free after about
  // 100 ms, so a wait of 30 ms must run out first.
  ASSERT_EQ(iio_context_set_timeout(context, 30), 0);
  ssize_t result = 0;
  const double waited = seconds_of([&] { result = iio_buffer_push(buffer); });
  EXPECT_EQ(result, -ETIMEDOUT);
  // The lower bound shows that the push really waited and did not fail at once; it sits a little
  // under 30 ms for timer tolerance.
  EXPECT_GE(waited, 0.025);
  EXPECT_LT(waited, 0.5);
  ASSERT_EQ(iio_context_set_timeout(context, 1000), 0);
  // A push that timed out can be repeated: with a longer timeout the same block goes out whole.
  EXPECT_EQ(iio_buffer_push(buffer), 1000000);
  iio_buffer_destroy(buffer);
}

TEST_F(PacedBuffers, KernelBuffersCountIsTheQueueDepth) {
  iio_device* dds = tx_device(true, true);
  ASSERT_EQ(iio_device_set_kernel_buffers_count(dds, 2), 0);
  // The refused 0 must leave the count at 2; the timings below would differ with another depth.
  EXPECT_EQ(iio_device_set_kernel_buffers_count(dds, 0), -EINVAL);
  iio_buffer* buffer = iio_device_create_buffer(dds, kSamples, false);
  ASSERT_NE(buffer, nullptr);
  // The count is fixed while a buffer exists.
  EXPECT_EQ(iio_device_set_kernel_buffers_count(dds, 8), -EBUSY);
  // Two blocks: the program holds one, so only one push goes straight in.
  EXPECT_LT(seconds_of([&] { ASSERT_EQ(iio_buffer_push(buffer), 1000000); }), 0.05);
  // The first block has been playing since the first push, so slightly less than its 0.1 s may be
  // left when this measurement starts. Hence 0.07.
  EXPECT_GE(seconds_of([&] { ASSERT_EQ(iio_buffer_push(buffer), 1000000); }), 0.07);
  iio_buffer_destroy(buffer);
}

TEST_F(PacedBuffers, NonBlockingPushSaysEagainAndThePollDescriptorTellsWhenToRetry) {
  iio_buffer* buffer = iio_device_create_buffer(tx_device(true, true), kSamples, false);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(iio_buffer_set_blocking_mode(buffer, false), 0);
  const int fd = iio_buffer_get_poll_fd(buffer);
  ASSERT_GE(fd, 0);
  pollfd ready{fd, POLLIN, 0};
  // A timeout of 0 makes poll return at once, so this reads the present state without waiting.
  EXPECT_EQ(poll(&ready, 1, 0), 1);  // a block is free
  for (int push = 0; push < 3; ++push) ASSERT_EQ(iio_buffer_push(buffer), 1000000);
  // Three blocks are queued and the program holds the fourth. None is free, so the descriptor is
  // not ready and a push would have to wait.
  EXPECT_EQ(poll(&ready, 1, 0), 0);
  EXPECT_EQ(iio_buffer_push(buffer), -EAGAIN);
  // The descriptor becomes ready when the first block has played, about 0.1 s after the first push
  // and well inside the 1000 ms allowed.
  const double waited = seconds_of([&] { EXPECT_EQ(poll(&ready, 1, 1000), 1); });
  EXPECT_GE(waited, 0.07);
  EXPECT_EQ(iio_buffer_push(buffer), 1000000);
  iio_buffer_destroy(buffer);
}

TEST_F(PacedBuffers, RefillWaitsForABlockAndHonoursTimeoutNonBlockingAndCancel) {
  // The slowest rate, with the FIR filter: 0.24 s until the first block is
  // filled. Each check comes before any filling, whose cost varies.
  std::string filter = "RX 3 GAIN -6 DEC 2\nTX 3 GAIN 0 INT 2\n";
  for (int tap = 0; tap < 64; ++tap) filter += "1,1\n";
  // The filter is loaded and switched on before the rate is written, as the rate chosen below is
  // meant to run with it.
  ASSERT_GT(iio_device_attr_write(iio_context_find_device(context, "ad9361-phy"), "filter_fir_config", filter.c_str()), 0);
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "out", false), "voltage_filter_fir_en", "1"), 2);
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", false), "sampling_frequency", "1041667"), 8);
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
  // Taken before the creation, because the first block starts filling then: 250000 samples at
  // 1041667 a second take 0.24 s.
  const auto created = std::chrono::steady_clock::now();
  iio_buffer* buffer = iio_device_create_buffer(lpc, kSamples, false);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(iio_buffer_set_blocking_mode(buffer, false), 0);
  EXPECT_EQ(iio_buffer_refill(buffer), -EAGAIN);
  ASSERT_EQ(iio_buffer_set_blocking_mode(buffer, true), 0);
  ASSERT_EQ(iio_context_set_timeout(context, 20), 0);
  // 20 ms are far less than the 0.24 s needed. Neither this failure nor the -EAGAIN before it uses
  // up the block, which the next refill returns whole: 250000 samples of one channel, 2 bytes
  // each.
  EXPECT_EQ(iio_buffer_refill(buffer), -ETIMEDOUT);
  ASSERT_EQ(iio_context_set_timeout(context, 1000), 0);
  EXPECT_EQ(iio_buffer_refill(buffer), 500000);
  EXPECT_GE(std::chrono::steady_clock::now() - created, std::chrono::milliseconds(200));
  iio_buffer_destroy(buffer);

  // A cancel from elsewhere wakes the wait; the buffer is done from then on.
  buffer = iio_device_create_buffer(lpc, kSamples, false);
  ASSERT_NE(buffer, nullptr);
  // In libiio a timeout of 0 means waiting without limit, so the timeout cannot be what ends the
  // refill below.
  ASSERT_EQ(iio_context_set_timeout(context, 0), 0);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    iio_buffer_cancel(buffer);
  });
  // The cancel comes after 20 ms, long before the block would be full. A wait that missed it would
  // return 500000 instead.
  EXPECT_EQ(iio_buffer_refill(buffer), -EBADF);
  // The thread uses `buffer` by reference, so it must have finished before the buffer is
  // destroyed.
  canceller.join();
  EXPECT_EQ(iio_buffer_refill(buffer), -EBADF);
  iio_buffer_destroy(buffer);
}

// Overrun and underrun: 10 ms blocks at 2.5 MS/s, four of them; the
// program sleeps for ten blocks. The trace gives every block's first
// sample on the board's clock.
class StreamGaps : public PacedBuffers {
 protected:
  // In samples: 25000 at 2.5 MS/s are 10 ms, and 100000 bytes with both channels enabled.
  static constexpr std::uint64_t kBlock = 25000;
  // A trace, a capture, and a receiver playing a ramp: what a block
  // holds shows where it lies.
  void SetUp() override {
    PacedBuffers::SetUp();
    std::string ramp;
    for (std::uint64_t k = 0; k < 2000; ++k) {
      // Sample k is k * 16 in I, low byte first, and 0 in Q; the tests read it back as k. The
      // largest, 1999 * 16 = 31984, still fits a positive 16-bit word. Sample 100 is 1600, bytes
      // 0x40 and 0x06.
      const auto word = static_cast<std::uint16_t>(k * 16);
      ramp += {static_cast<char>(word & 0xff), static_cast<char>(word >> 8), 0, 0};
    }
    write_file(dir / "ramp.sigmf-data", ramp);
    set("IIOSIM_RX", dir / "ramp");
    set("IIOSIM_TRACE", dir / "trace.txt");
    set("IIOSIM_CAPTURE", dir / "tx");
    // The base set-up opened its context before these settings were made, so a new one is opened,
    // and the rate is written again for it.
    open_context();
    ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", true), "sampling_frequency", "2500000"), 8);
  }
  // The positions of the traced lines that start with `head`.
  std::vector<std::uint64_t> positions(const std::string& head) const {
    std::vector<std::uint64_t> found;
    std::istringstream trace(read_file(dir / "trace.txt"));
    // rfind with position 0 tests whether the line starts with `head`. The number follows the last
    // " at " in the line, and a line without one fails the test but is skipped, so stoull never
    // gets text from it. The positions keep the order of the trace.
    for (std::string line; std::getline(trace, line);)
      if (line.rfind(head, 0) == 0) {
        const size_t at = line.rfind(" at ");
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) found.push_back(std::stoull(line.substr(at + 4)));
      }
    return found;
  }
  static std::uint32_t status_of(iio_device* device) {
    // Preset to a value that is not expected from the register, so a read that stores nothing
    // shows up in the comparison.
    std::uint32_t value = 0xdead;
    EXPECT_EQ(iio_device_reg_read(device, 0x80000088, &value), 0);
    return value;
  }
};

TEST_F(StreamGaps, ASleepingReceiverLosesSamplesAndFlagsTheOverflow) {
#ifdef SUITE_UNDER_EMULATOR
  // The emulated board fills blocks about as fast as 2.5 MS/s come in, so
  // it overflows before the sleep already.
  GTEST_SKIP() << "an emulated receiver cannot keep up with the sample rate";
#endif
  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
  iio_channel_enable(iio_device_find_channel(lpc, "voltage1", false));
  iio_buffer* buffer = iio_device_create_buffer(lpc, kBlock, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(status_of(lpc), 0u);
  std::vector<std::int16_t> first_words;
  for (int refill = 0; refill < 6; ++refill) {
    // Four blocks are queued at creation, and the second refill gives the first one back as the
    // fifth. The third refill gives the next block back only after the sleep, when the others have
    // long been full, so that block comes late.
    if (refill == 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(iio_buffer_refill(buffer), static_cast<ssize_t>(kBlock * 4));
    first_words.push_back(*static_cast<const std::int16_t*>(iio_buffer_start(buffer)));
  }
  const std::vector<std::uint64_t> at = positions("refill cf-ad9361-lpc");
  ASSERT_EQ(at.size(), 6u);
  // The five blocks queued before the sleep follow each other; the one
  // given back after it starts where the clock stood then.
  for (size_t k = 1; k < 5; ++k) EXPECT_EQ(at[k], at[0] + k * kBlock);
  // Two blocks had been filled before the sleep, which lasts ten more, so at least twelve block
  // lengths lie between the first block and the late one.
  EXPECT_GE(at[5], at[0] + 12 * kBlock);
  EXPECT_LT(at[5], at[0] + 200 * kBlock);
  // The ramp runs on while samples are lost, so a block's first word tells its place modulo 2000.
  // For the second block that is 25000 % 2000 = 1000.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(first_words[k], static_cast<std::int16_t>((at[k] - at[0]) % 2000)) << k;
  // Overflow, bit 2 of the DMA status, until written 1 to clear: a write
  // of another bit (0x2, the underflow bit) leaves it. Through the debug
  // attribute's text too, as gr-iio's register calls send it: the address
  // selected in decimal, the value read back in hex.
  EXPECT_EQ(status_of(lpc), 4u);
  EXPECT_EQ(iio_device_debug_attr_write(lpc, "direct_reg_access", "0x80000088 0x2"), 15);
  // 2147483784 is 0x80000088 in decimal. The returned 11 is its ten digits and the terminating
  // zero, as the 15 above is fourteen characters and one.
  EXPECT_EQ(iio_device_debug_attr_write(lpc, "direct_reg_access", "2147483784"), 11);
  char text[16] = {};
  EXPECT_EQ(iio_device_debug_attr_read(lpc, "direct_reg_access", text, sizeof text), 4);
  EXPECT_STREQ(text, "0x4");
  EXPECT_EQ(iio_device_reg_write(lpc, 0x80000088, 4), 0);
  EXPECT_EQ(status_of(lpc), 0u);
  iio_buffer_destroy(buffer);
}

TEST_F(StreamGaps, APausingTransmitterSendsZerosAndFlagsTheUnderflow) {
  iio_device* dds = tx_device(true, true);
  iio_buffer* buffer = iio_device_create_buffer(dds, kBlock, false);
  ASSERT_NE(buffer, nullptr);
  for (int push = 0; push < 3; ++push) {
    // The two blocks queued by now last 20 ms, so the transmitter runs dry during the 100 ms.
    if (push == 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto* words = static_cast<std::int16_t*>(iio_buffer_start(buffer));
    std::fill(words, words + 2 * kBlock, static_cast<std::int16_t>(push + 1));
    ASSERT_EQ(iio_buffer_push(buffer), static_cast<ssize_t>(kBlock * 4));
    if (push == 1) {
      EXPECT_EQ(status_of(dds), 0u);
    }
  }
  iio_buffer_destroy(buffer);
  const std::vector<std::uint64_t> at = positions("push cf-ad9361-dds-core-lpc");
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[1], at[0] + kBlock);
  ASSERT_GE(at[2], at[0] + 4 * kBlock);
  // What went out: both blocks, zeros until the third, the third.
  const std::string data = read_file(dir / "tx.sigmf-data");
  // The gap in samples, from the end of the second block to the start of the third. If the third
  // starts 300000 samples after the first, 250000 are zeros, and the file holds 325000 samples or
  // 1300000 bytes.
  const std::uint64_t zeros = at[2] - at[0] - 2 * kBlock;
  ASSERT_EQ(data.size(), (3 * kBlock + zeros) * 4);
  auto word = [&](std::uint64_t sample) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(data[4 * sample]) |
                                     (static_cast<std::uint8_t>(data[4 * sample + 1]) << 8));
  };
  EXPECT_EQ(word(2 * kBlock - 1), 2);
  // The search starts at the end of the second block and must stop exactly where the third begins.
  // That works to the byte because the value 3 has a nonzero low byte, which comes first.
  EXPECT_EQ(data.find_first_not_of('\0', 2 * kBlock * 4), (2 * kBlock + zeros) * 4);
  EXPECT_EQ(word(2 * kBlock + zeros), 3);
  // Underflow, bit 0 of the DMA status.
  EXPECT_EQ(status_of(dds), 1u);
  EXPECT_EQ(iio_device_reg_write(dds, 0x80000088, 1), 0);
  EXPECT_EQ(status_of(dds), 0u);
}

// Pluto's cores at an eighth of the transceiver's rate: the receiver's
// blocks come at that rate and span eight clock periods a sample, the
// capture records the transmit core's rate, the state file keeps both
// cores' rates, and a changed transceiver rate divides by the same factor.
TEST_F(StreamGaps, PlutoCoresAtAnEighthStreamAtThatRateAndKeepItInTheState) {
  auto read = [](iio_channel* chn, const char* attr) {
    char text[64];
    const ssize_t n = iio_channel_attr_read(chn, attr, text, sizeof text);
    // A failed read becomes text as well, so a comparison with the expected rate shows the error
    // code.
    return n < 0 ? "error " + std::to_string(n) : std::string(text);
  };
  set("IIOSIM_BOARD", "pluto");
  set("IIOSIM_STATE", dir / "board.state");
  // The ramp recorded at the core's rate plays sample for sample.
  write_file(dir / "ramp.sigmf-meta", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 312500}})");
  open_context();
  iio_channel* phy = channel("ad9361-phy", "voltage0", true);
  iio_channel* rx_core = channel("cf-ad9361-lpc", "voltage0", false);
  iio_channel* tx_core = tx_channel("voltage0");
  // The transceiver's rate comes first, because the cores' rates derive from it: 2500000 / 8 =
  // 312500. A quarter, 625000, is refused below.
  ASSERT_EQ(iio_channel_attr_write(phy, "sampling_frequency", "2500000"), 8);
  ASSERT_EQ(iio_channel_attr_write(rx_core, "sampling_frequency", "312500"), 7);
  ASSERT_EQ(iio_channel_attr_write(tx_core, "sampling_frequency", "312500"), 7);
  EXPECT_EQ(iio_channel_attr_write(rx_core, "sampling_frequency", "625000"), -EINVAL);

  iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
  iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
  iio_channel_enable(iio_device_find_channel(lpc, "voltage1", false));
  constexpr size_t kTenth = 31250;  // 0.1 s at 312500 S/s
  ::testing::internal::CaptureStderr();
  iio_buffer* rx = iio_device_create_buffer(lpc, kTenth, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no word of resampling
  ASSERT_NE(rx, nullptr);
  std::vector<std::int16_t> first_words;
  // Should a refill fail, the ASSERT leaves only this function; the comparison of first_words
  // after it then catches the missing blocks.
  const double took = seconds_of([&] {
    for (int refill = 0; refill < 3; ++refill) {
      ASSERT_EQ(iio_buffer_refill(rx), static_cast<ssize_t>(kTenth * 4));
      first_words.push_back(*static_cast<const std::int16_t*>(iio_buffer_start(rx)));
    }
  });
  iio_buffer_destroy(rx);
  // The ramp plays at the core's rate, so the blocks begin at 0, 31250 % 2000 = 1250 and 62500 %
  // 2000 = 500. kTenth has to be a constant for these values to be allowed in the braces as 16-bit
  // words.
  EXPECT_EQ(first_words, (std::vector<std::int16_t>{0, kTenth % 2000, 2 * kTenth % 2000}));
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 1.0);
  const std::vector<std::uint64_t> at = positions("refill cf-ad9361-lpc");
  ASSERT_EQ(at.size(), 3u);
  // Trace positions count at the transceiver's rate: one block of 31250 samples spans 250000 of
  // them.
  for (size_t k = 1; k < 3; ++k) EXPECT_EQ(at[k], at[0] + k * 8 * kTenth);

  iio_buffer* tx = iio_device_create_buffer(tx_device(true, true), 1000, false);
  ASSERT_NE(tx, nullptr);
  ASSERT_EQ(iio_buffer_push(tx), 4000);
  iio_buffer_destroy(tx);
  // The comma after the number is part of the match, so a longer number that starts with the same
  // digits does not pass.
  EXPECT_NE(read_file(dir / "tx.sigmf-meta").find("\"core:sample_rate\": 312500,"), std::string::npos);

  // The new context takes the cores' rates from the state file. The channels found earlier belong
  // to the old context, so they are looked up again from here on.
  open_context();
  EXPECT_EQ(read(channel("cf-ad9361-lpc", "voltage0", false), "sampling_frequency"), "312500");
  // The rate was written through voltage0 and is read through voltage1, so it belongs to the core
  // and not to one channel.
  EXPECT_EQ(read(channel("cf-ad9361-dds-core-lpc", "voltage1", true), "sampling_frequency"), "312500");
  ASSERT_EQ(iio_channel_attr_write(channel("ad9361-phy", "voltage0", false), "sampling_frequency", "4000000"), 8);
  // The factor of eight is kept, not the rate: 4000000 / 8 = 500000.
  EXPECT_EQ(read(channel("cf-ad9361-lpc", "voltage0", false), "sampling_frequency"), "500000");
  EXPECT_EQ(read(channel("cf-ad9361-lpc", "voltage0", false), "sampling_frequency_available"), "4000000 500000 ");
}

TEST_F(BufferCalls, PartialPushesAndChannelCopiesFollowTheSampleLayout) {
  iio_device* dds = tx_device(true, true);
  iio_buffer* buffer = iio_device_create_buffer(dds, 4, false);
  ASSERT_NE(buffer, nullptr);
  iio_channel* i = tx_channel("voltage0");
  iio_channel* q = tx_channel("voltage1");
  const std::int16_t is[4] = {1, -2, 3, -4}, qs[4] = {10, 20, 30, 40};
  // Each call gets one channel's samples packed together and spreads them over that channel's
  // places in the block. The two results interleave as I, Q, I, Q.
  EXPECT_EQ(iio_channel_write(i, buffer, is, sizeof is), sizeof is);
  EXPECT_EQ(iio_channel_write_raw(q, buffer, qs, sizeof qs), sizeof qs);
  const auto* words = static_cast<const std::int16_t*>(iio_buffer_start(buffer));
  EXPECT_EQ(std::vector<std::int16_t>(words, words + 8), (std::vector<std::int16_t>{1, 10, -2, 20, 3, 30, -4, 40}));
  std::int16_t back[4] = {};
  EXPECT_EQ(iio_channel_read(q, buffer, back, sizeof back), sizeof back);
  EXPECT_EQ(std::vector<std::int16_t>(back, back + 4), std::vector<std::int16_t>(qs, qs + 4));
  // Room for 4 bytes takes two samples of one channel; the return value counts the bytes copied.
  EXPECT_EQ(iio_channel_read_raw(i, buffer, back, 4), 4u);  // as much as fits

  // Every enabled channel's word, sample by sample.
  std::vector<std::pair<std::string, std::int16_t>> seen;
  // Captures nothing, so that it converts to the plain function pointer libiio takes; the list
  // comes in through the last argument. The returned byte counts are added up: eight words of 2
  // bytes give 16.
  auto collect = [](const iio_channel* chn, void* src, size_t bytes, void* d) -> ssize_t {
    auto* list = static_cast<std::vector<std::pair<std::string, std::int16_t>>*>(d);
    list->emplace_back(iio_channel_get_id(chn), *static_cast<const std::int16_t*>(src));
    return static_cast<ssize_t>(bytes);
  };
  EXPECT_EQ(iio_buffer_foreach_sample(buffer, collect, &seen), 16);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[2], (std::pair<std::string, std::int16_t>{"voltage0", -2}));
  EXPECT_EQ(seen[3], (std::pair<std::string, std::int16_t>{"voltage1", 20}));

  // A partial push takes from one sample up to the buffer's four; 0 and 5 are out of range. Three
  // samples are 12 bytes.
  EXPECT_EQ(iio_buffer_push_partial(buffer, 0), -EINVAL);
  EXPECT_EQ(iio_buffer_push_partial(buffer, 5), -EINVAL);
  EXPECT_EQ(iio_buffer_push_partial(buffer, 3), 12);

  // A channel disabled after the buffer was made has no place in it; a
  // channel without samples has no index.
  iio_channel_disable(q);
  EXPECT_EQ(iio_buffer_first(buffer, q), iio_buffer_end(buffer));
  EXPECT_EQ(iio_channel_get_index(tx_channel("altvoltage0")), -ENOENT);
  // The index is the channel's place in the scan and stays 1 although the channel is now disabled.
  EXPECT_EQ(iio_channel_get_index(q), 1);
  iio_buffer_destroy(buffer);
}

TEST_F(BufferCalls, ConversionsFollowTheChannelFormat) {
  iio_context* ctx = open_context();
  iio_device* lpc = iio_context_find_device(ctx, "cf-ad9361-lpc");
  const iio_data_format* in = iio_channel_get_data_format(iio_device_find_channel(lpc, "voltage0", false));
  EXPECT_EQ(in->length, 16u);
  EXPECT_EQ(in->bits, 12u);
  EXPECT_TRUE(in->is_signed);
  EXPECT_FALSE(in->is_be);
  // 12-bit data already sign-extended by the HDL comes through unchanged.
  const std::int16_t word = -1000;
  std::int16_t value = 0;
  iio_channel_convert(iio_device_find_channel(lpc, "voltage0", false), &value, &word);
  EXPECT_EQ(value, -1000);
  iio_channel* out = iio_device_find_channel(iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc"), "voltage0", true);
  // -32000 lies outside the 12-bit range of -2048 to 2047, so it would be changed if the transmit
  // side cut samples to 12 bits.
  const std::int16_t sample = -32000;
  iio_channel_convert_inverse(out, &value, &sample);
  EXPECT_EQ(value, -32000);
}

// The receiver plays a recording: refused with the context when its
// metadata says another sample type; a warning on standard error, once,
// when the metadata is missing or gives another rate than the receiver's.
TEST_F(BufferCalls, RecordingMetadataIsCheckedWhenTheReceiverPlaysIt) {
  const std::string prefix = dir / "rec";
  write_file(prefix + ".sigmf-data", std::string(4000, '\0'));
  set("IIOSIM_RX", prefix);
  auto receive_twice = [&] {
    ::testing::internal::CaptureStderr();
    iio_device* lpc = iio_context_find_device(context, "cf-ad9361-lpc");
    iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
    // Two buffers in a row: a warning repeated for the second would appear twice in the captured
    // text and break the exact comparison.
    for (int k = 0; k < 2; ++k) {
      iio_buffer* buffer = iio_device_create_buffer(lpc, 100, false);
      EXPECT_NE(buffer, nullptr);
      if (buffer != nullptr) iio_buffer_destroy(buffer);
    }
    return ::testing::internal::GetCapturedStderr();
  };

  open_context();
  EXPECT_EQ(receive_twice(), "iiosim: IIOSIM_RX: no \"" + prefix + ".sigmf-meta\": \"" + prefix +
                                 ".sigmf-data\" plays as ci16_le samples at the receiver's rate\n");

  write_file(prefix + ".sigmf-meta", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 30720000}})");
  open_context();
  // No warning, so a newly opened context has the receiver at the 30720000 Hz that the metadata
  // names.
  EXPECT_EQ(receive_twice(), "");
  iio_channel* rate = channel("ad9361-phy", "voltage0", false);
  // The number form of the write returns 0 on success, not a length as the text form does.
  ASSERT_EQ(iio_channel_attr_write_longlong(rate, "sampling_frequency", 10000000), 0);
  EXPECT_EQ(receive_twice(), "iiosim: IIOSIM_RX: \"" + prefix +
                                 ".sigmf-meta\" gives a sample rate of 30720000 Hz, the receiver runs at 10000000 Hz: "
                                 "the samples are resampled to the receiver's rate\n");

  write_file(prefix + ".sigmf-meta", R"({"global": {"core:datatype": "cf32_le"}})");
  iio_context_destroy(context);
  ::testing::internal::CaptureStderr();
  errno = 0;
  // Called directly, since a null result is what is expected here. Storing it also replaces the
  // pointer to the context destroyed above.
  context = iio_create_local_context();
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "iiosim: IIOSIM_RX: \"" + prefix + ".sigmf-meta\": cf32_le samples; only ci16_le is played\n");
}

}  // namespace
}  // namespace iiosim::testing
