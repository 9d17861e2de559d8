// SPDX-License-Identifier: GPL-2.0-or-later
// Out of memory inside the simulated board: each allocation of an entry
// point is made to fail in turn, and the call must end with its own
// failure (or its result), never with a C++ exception. The program's
// operator new is replaced for that, so it has a test program of its own.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "testing/sim_env.h"

namespace {

// -1: allocations succeed; N >= 0: the allocation after N more fails.
std::atomic<long> allocations_before_failure{-1};

void* allocate(std::size_t size) {
  if (allocations_before_failure.load() >= 0 && allocations_before_failure.fetch_sub(1) == 0) throw std::bad_alloc();
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace iiosim::testing {
namespace {

class OutOfMemory : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The trace and the capture make the most strings and records; the
    // capture takes one push, so the pushes after it cost no more.
    set("IIOSIM_TRACE", dir / "trace.txt");
    set("IIOSIM_CAPTURE", dir / "cap");
    set("IIOSIM_CAPTURE_MAX", "256");
    open_context();
    dds = iio_context_find_device(context, "cf-ad9361-dds-core-lpc");
    lpc = iio_context_find_device(context, "cf-ad9361-lpc");
    for (iio_device* device : {dds, lpc})
      for (const char* id : {"voltage0", "voltage1"}) iio_channel_enable(iio_device_find_channel(device, id, device == dds));
  }

  // Runs `call` once with each of its allocations failing in turn, then
  // once with none failing; `check` judges each result.
  template <class Call, class Check>
  void each_allocation_failing(const char* what, Call call, Check check) {
    for (long n = 0;; ++n) {
      allocations_before_failure = n;
      bool threw = false;
      decltype(call()) result{};
      try {
        result = call();
      } catch (...) {
        threw = true;
      }
      const bool failed = allocations_before_failure.exchange(-1) < 0;
      if (threw) ADD_FAILURE() << what << ": an exception left the call at allocation " << n;
      else check(result, failed);
      if (!failed) {
        // Each call here allocates: none failing means the injection missed.
        if (n == 0) ADD_FAILURE() << what << ": no allocation was made to fail";
        break;
      }
    }
  }

  iio_device* dds = nullptr;
  iio_device* lpc = nullptr;
};

TEST_F(OutOfMemory, BufferCallsFailWithEnomemOrKeepTheirResult) {
  each_allocation_failing(
      "create-buffer", [&] { return iio_device_create_buffer(dds, 256, false); },
      [&](iio_buffer* buffer, bool) {
        if (buffer == nullptr) EXPECT_EQ(errno, ENOMEM);
        else iio_buffer_destroy(buffer);
      });

  allocations_before_failure = -1;
  iio_buffer* tx = iio_device_create_buffer(dds, 256, false);
  ASSERT_NE(tx, nullptr);
  each_allocation_failing("push", [&] { return iio_buffer_push(tx); },
                          [](ssize_t result, bool) { EXPECT_TRUE(result == 1024 || result == -ENOMEM) << result; });
  each_allocation_failing("push-partial", [&] { return iio_buffer_push_partial(tx, 16); },
                          [](ssize_t result, bool) { EXPECT_TRUE(result == 64 || result == -ENOMEM) << result; });
  iio_buffer_destroy(tx);
  // Each destruction needs a buffer of its own.
  for (long n = 0;; ++n) {
    iio_buffer* buffer = iio_device_create_buffer(dds, 256, false);
    ASSERT_NE(buffer, nullptr);
    allocations_before_failure = n;
    try {
      iio_buffer_destroy(buffer);
    } catch (...) {
      ADD_FAILURE() << "destroy-buffer: an exception left the call at allocation " << n;
    }
    if (allocations_before_failure.exchange(-1) >= 0) break;
  }

  iio_buffer* rx = iio_device_create_buffer(lpc, 256, false);
  ASSERT_NE(rx, nullptr);
  each_allocation_failing("refill", [&] { return iio_buffer_refill(rx); },
                          [](ssize_t result, bool) { EXPECT_TRUE(result == 1024 || result == -ENOMEM) << result; });
  iio_buffer_destroy(rx);
}

TEST_F(OutOfMemory, DeviceCallsKeepTheirResultWhenTheTraceCannotBeMade) {
  iio_channel* voltage0 = iio_device_find_channel(dds, "voltage0", true);
  each_allocation_failing("find-channel", [&] { return iio_device_find_channel(dds, "voltage0", true); },
                          [&](iio_channel* found, bool) { EXPECT_EQ(found, voltage0); });
  each_allocation_failing("disable", [&] { return iio_channel_disable(voltage0), 0; },
                          [&](int, bool) { EXPECT_FALSE(iio_channel_is_enabled(voltage0)); });
  each_allocation_failing("enable", [&] { return iio_channel_enable(voltage0), 0; },
                          [&](int, bool) { EXPECT_TRUE(iio_channel_is_enabled(voltage0)); });
}

TEST_F(OutOfMemory, ScanCallsFailWithEnomem) {
  each_allocation_failing(
      "scan-context", [] { return iio_create_scan_context("local", 0); },
      [](iio_scan_context* scan, bool) {
        if (scan == nullptr) {
          EXPECT_EQ(errno, ENOMEM);
          return;
        }
        iio_context_info** list = nullptr;
        allocations_before_failure = 0;
        const ssize_t found = iio_scan_context_get_info_list(scan, &list);
        allocations_before_failure = -1;
        EXPECT_EQ(found, -ENOMEM);
        EXPECT_EQ(iio_scan_context_get_info_list(scan, &list), 1);
        iio_context_info_list_free(list);
        iio_scan_context_destroy(scan);
      });
  each_allocation_failing(
      "scan-block", [] { return iio_create_scan_block("local", 0); },
      [](iio_scan_block* block, bool) {
        if (block == nullptr) {
          EXPECT_EQ(errno, ENOMEM);
          return;
        }
        for (long n = 0; n < 2; ++n) {
          allocations_before_failure = n;
          const ssize_t found = iio_scan_block_scan(block);
          const bool failed = allocations_before_failure.exchange(-1) < 0;
          EXPECT_EQ(found, failed ? -ENOMEM : 1);
        }
        EXPECT_EQ(iio_scan_block_scan(block), 1);
        iio_scan_block_destroy(block);
      });
}

}  // namespace
}  // namespace iiosim::testing
