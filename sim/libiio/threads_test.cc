// SPDX-License-Identifier: GPL-2.0-or-later
// The board from many threads at once, as a server with one thread per
// client drives it: contexts made and destroyed, the XML read, attributes
// read and written, buffers streaming, with the trace and the capture on.
// Run in the plain, address-sanitizer and thread-sanitizer builds.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/sim_env.h"
#include "testing/trace_grammar.h"

namespace iiosim::testing {
namespace {

// Drives the simulated board through the libiio C calls from two to sixteen threads at once and
// checks what they saw once they are done. in_threads starts the workers together and joins them
// before it returns. Each worker leaves its findings in its own element of a vector sized
// beforehand, so these need no lock, and the test's own thread makes the gtest checks after the
// join. Tests that look at the trace or the capture set the environment variables before making a
// context and read the files after the workers end.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Steps past each match, so matches never overlap: "aa" is found twice in "aaaa". The part must
  // not be empty, as the step would be zero.
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

// Compares whole lines, so a line torn or mixed with another thread's output does not count.
size_t lines_equal_to(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Runs `body(k)` in `count` threads, released together once all are up.
template <class Body>
void in_threads(int count, Body body) {
  // Counts the threads still to arrive. Each one takes itself off and then yields until the count
  // is zero, so no body starts before the last thread is up.
  std::atomic<int> waiting{count};
  std::vector<std::thread> threads;
  for (int k = 0; k < count; ++k)
    threads.emplace_back([&, k] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      body(k);
    });
  // The threads hold references to the counter and the body, so they must end before this returns.
  // The join also makes their results visible to the caller.
  for (std::thread& thread : threads) thread.join();
}

using Threads = SimTest;

// Each round a fresh context, its XML first asked for by all threads at once.
TEST_F(Threads, ReadersOfOneContextsXmlAllGetTheSameDocument) {
  const std::string expected = iio_context_get_xml(open_context());
  // Without this check, sixteen equal copies of a wrong document would pass.
  ASSERT_NE(expected.find("<device id=\"iio:device1\" name=\"ad9361-phy\" >"), std::string::npos);
  for (int round = 0; round < 20; ++round) {
    iio_context* ctx = iio_create_local_context();
    ASSERT_NE(ctx, nullptr);
    std::vector<std::string> seen(16);
    in_threads(16, [&](int k) {
      // The copy into a string is what lets the comparison run after the context, which owns the
      // text, is gone.
      for (int n = 0; n < 5; ++n) seen[k] = iio_context_get_xml(ctx);
    });
    iio_context_destroy(ctx);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(seen[k], expected) << "round " << round << ", thread " << k;
  }
}

// A device has one buffer at a time, whichever threads ask for it.
TEST_F(Threads, OneBufferPerDeviceWhenThreadsCreateAtOnce) {
  iio_context* ctx = open_context();
  iio_device* dds = iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc");
  // Enabled once before the threads start, so that they compete for nothing but the buffer.
  iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
  for (int round = 0; round < 20; ++round) {
    std::vector<iio_buffer*> made(8);
    std::vector<int> errors(8);
    in_threads(8, [&](int k) {
      made[k] = iio_device_create_buffer(dds, 256, false);
      // errno belongs to the thread that made the call, so it has to be saved here, before the
      // thread ends.
      errors[k] = made[k] == nullptr ? errno : 0;
    });
    const auto holder = std::find_if(made.begin(), made.end(), [](iio_buffer* b) { return b != nullptr; });
    // Seven nulls out of eight mean exactly one buffer, so the holder found above can be
    // dereferenced below.
    ASSERT_EQ(std::count(made.begin(), made.end(), nullptr), 7) << "round " << round;
    for (int k = 0; k < 8; ++k)
      if (made[k] == nullptr) {
        EXPECT_EQ(errors[k], EBUSY) << "thread " << k;
      }
    // The open buffer also blocks a change of the kernel buffer count.
    EXPECT_EQ(iio_device_set_kernel_buffers_count(dds, 2), -EBUSY);
    // Frees the device for the next round, where again one thread has to succeed.
    iio_buffer_destroy(*holder);
  }
}

// With no context held between them, the trace and the recording are
// opened and closed again and again.
TEST_F(Threads, ContextsMadeAndDestroyedInManyThreadsWriteWholeTraceLines) {
  set("IIOSIM_TRACE", dir / "trace");
  set("IIOSIM_CAPTURE", dir / "tx");
  std::vector<int> failures(16);
  in_threads(16, [&](int k) {
    for (int n = 0; n < 50; ++n) {
      iio_context* ctx = iio_create_local_context();
      if (ctx == nullptr) {
        // Counted here and checked after the join; the continue keeps a null context away from the
        // calls below.
        ++failures[k];
        continue;
      }
      if (iio_context_find_device(ctx, "ad9361-phy") == nullptr) ++failures[k];
      iio_context_destroy(ctx);
    }
  });
  EXPECT_EQ(failures, std::vector<int>(16));
  expect_whole_trace_lines(read_lines(dir / "trace"));
  // No buffer was pushed, so the metadata must exist and list no captures.
  EXPECT_NE(read_file(dir / "tx.sigmf-meta").find("\"captures\": []"), std::string::npos);
}

// Twelve threads share one context, and k picks the role: 0 and 1 read the XML, 2 and 3 make
// contexts, 4 to 7 write attributes, 8 transmits, 9 receives, 10 and 11 read the xadc and use a
// register. One thread per streaming device keeps EBUSY out of the picture.
TEST_F(Threads, EverythingAtOnceOnASharedContext) {
  set("IIOSIM_TRACE", dir / "trace");
  set("IIOSIM_CAPTURE", dir / "tx");
  iio_context* shared = open_context();
  const std::string xml = iio_context_get_xml(shared);
  iio_device* phy = iio_context_find_device(shared, "ad9361-phy");
  iio_channel* tx_lo = iio_device_find_channel(phy, "altvoltage1", true);
  iio_channel* tx_path = iio_device_find_channel(phy, "voltage0", true);
  // Reads are matched against this set as text, so a frequency must read back with exactly the
  // digits written.
  const std::set<std::string> frequencies = {"2450000000", "915000000", "870000000", "433000000", "2400000000"};
  const std::set<std::string> rates = {"30720000", "2500000", "10000000"};
  constexpr int kPushes = 60, kRefills = 60, kSamples = 1024;
  std::vector<std::string> problems(12);

  in_threads(12, [&](int k) {
    std::string& problem = problems[k];
    auto expect = [&](bool ok, const std::string& what) {
      // Keeps the first problem of a thread, which later ones may merely follow from.
      if (!ok && problem.empty()) problem = what;
    };
    char text[64];
    if (k < 2) {  // the XML of the shared context
      for (int n = 0; n < 100; ++n) expect(iio_context_get_xml(shared) == xml, "XML changed");
    } else if (k < 4) {  // contexts of its own come and go
      for (int n = 0; n < 30; ++n) {
        iio_context* own = iio_create_local_context();
        expect(own != nullptr, "no context");
        if (own == nullptr) continue;
        expect(std::string(iio_context_get_xml(own)) == xml, "other XML");
        iio_context_destroy(own);
      }
    } else if (k < 8) {  // the TX LO and the rate: writes, and reads of what some thread wrote
      // The set sorts as text, so threads 4 to 7 take 2400000000, 2450000000, 433000000 and
      // 870000000. The rates sort as 10000000, 2500000, 30720000, and k % 3 gives thread 4 the
      // second.
      const auto frequency = *std::next(frequencies.begin(), k - 4);
      const auto rate = *std::next(rates.begin(), k % 3);
      for (int n = 0; n < 100; ++n) {
        // The returned length includes the terminating null: 10 for "433000000".
        expect(iio_channel_attr_write(tx_lo, "frequency", frequency.c_str()) ==
                   static_cast<ssize_t>(frequency.size() + 1),
               "frequency refused");
        // Another thread may have written since, so any value of the set is right, but a mixture
        // of two is not.
        expect(iio_channel_attr_read(tx_lo, "frequency", text, sizeof text) > 0 && frequencies.count(text) == 1,
               std::string("frequency read ") + text);
        expect(iio_channel_attr_write(tx_path, "sampling_frequency", rate.c_str()) > 0, "rate refused");
        expect(iio_channel_attr_read(tx_path, "sampling_frequency", text, sizeof text) > 0 && rates.count(text) == 1,
               std::string("rate read ") + text);
        expect(iio_device_attr_read(phy, "ensm_mode", text, sizeof text) > 0, "ensm_mode");
      }
    } else if (k == 8) {  // transmit, recorded
      iio_device* dds = iio_context_find_device(shared, "cf-ad9361-dds-core-lpc");
      iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
      iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
      iio_buffer* buffer = iio_device_create_buffer(dds, kSamples, false);
      expect(buffer != nullptr, "no transmit buffer");
      if (buffer == nullptr) return;
      // Two 16-bit channels make 4 bytes a sample, so a full push returns 4096.
      for (int n = 0; n < kPushes; ++n) expect(iio_buffer_push(buffer) == 4 * kSamples, "push");
      iio_buffer_destroy(buffer);
    } else if (k == 9) {  // receive
      iio_device* adc = iio_context_find_device(shared, "cf-ad9361-lpc");
      iio_channel_enable(iio_device_find_channel(adc, "voltage0", false));
      iio_channel_enable(iio_device_find_channel(adc, "voltage1", false));
      iio_buffer* buffer = iio_device_create_buffer(adc, kSamples, false);
      expect(buffer != nullptr, "no receive buffer");
      if (buffer == nullptr) return;
      for (int n = 0; n < kRefills; ++n) expect(iio_buffer_refill(buffer) == 4 * kSamples, "refill");
      iio_buffer_destroy(buffer);
    } else {  // device and debug attributes, the register file
      iio_device* xadc = iio_context_find_device(shared, "xadc");
      for (int n = 0; n < 100; ++n) {
        long long raw = 0;
        expect(iio_channel_attr_read_longlong(iio_device_find_channel(xadc, "temp0", false), "raw", &raw) == 0,
               "xadc raw");
        // Threads 10 and 11 write the same register, so the value read back is not compared.
        expect(iio_device_reg_write(phy, 0x37, static_cast<uint32_t>(n)) == 0, "register write");
        uint32_t value = 0;
        expect(iio_device_reg_read(phy, 0x37, &value) == 0, "register read");
      }
    }
  });
  for (int k = 0; k < 12; ++k) EXPECT_EQ(problems[k], "") << "thread " << k;

  const std::string meta = read_file(dir / "tx.sigmf-meta");
  // One capture entry for each push, and below 60 * 1024 * 4 = 245760 bytes of samples: nothing
  // lost or written twice.
  EXPECT_EQ(count_of(meta, "core:sample_start"), static_cast<size_t>(kPushes)) << meta;
  EXPECT_EQ(read_file(dir / "tx.sigmf-data").size(), static_cast<size_t>(kPushes * kSamples * 4));
  const std::vector<std::string> lines = read_lines(dir / "trace");
  expect_whole_trace_lines(lines);
  EXPECT_EQ(lines_equal_to(lines, "push cf-ad9361-dds-core-lpc 1024 -> 4096"), static_cast<size_t>(kPushes));
  EXPECT_EQ(lines_equal_to(lines, "refill cf-ad9361-lpc -> 4096"), static_cast<size_t>(kRefills));
}

// A transmitter in one context and thread, a receiver in another: the
// receiver hears the cyclic block while the transmitter's thread retunes
// its gain.
TEST_F(Threads, ReceiverInAnotherContextHearsTheTransmitter) {
  auto tune = [](iio_context* ctx) {
    iio_device* phy = iio_context_find_device(ctx, "ad9361-phy");
    iio_channel_attr_write(iio_device_find_channel(phy, "altvoltage0", true), "frequency", "2450000000");
  };
  iio_context* sender = open_context();
  iio_context* receiver = iio_create_local_context();
  // Past this point two flags order the threads: sent lets the receiver start, received lets the
  // transmitter stop.
  ASSERT_NE(receiver, nullptr);
  tune(sender);
  tune(receiver);
  constexpr int kSamples = 512, kRefills = 40;
  std::atomic<bool> sent{false}, received{false};
  // Zeros make a refill that never happened fail the power check at the end.
  std::vector<double> powers(kRefills, 0.0);
  in_threads(2, [&](int k) {
    if (k == 0) {
      iio_device* dds = iio_context_find_device(sender, "cf-ad9361-dds-core-lpc");
      iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
      iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
      iio_buffer* buffer = iio_device_create_buffer(dds, kSamples, true);
      // The flag is set on failure too, or the receiver would wait for it forever.
      if (buffer == nullptr) return sent.store(true);
      auto* words = static_cast<std::int16_t*>(iio_buffer_start(buffer));
      // The factor 16 puts 1000 into the upper twelve bits of the word; even words get the
      // negative value, odd ones the positive.
      for (int n = 0; n < 2 * kSamples; ++n) words[n] = static_cast<std::int16_t>(n % 2 ? 16 * 1000 : -16 * 1000);
      iio_buffer_push(buffer);
      sent = true;
      iio_channel* gain = iio_device_find_channel(iio_context_find_device(sender, "ad9361-phy"), "voltage0", true);
      // Keeps writing until the receiver is done, so the cyclic buffer is destroyed only after the
      // last refill.
      for (int n = 0; !received; ++n) iio_channel_attr_write(gain, "hardwaregain", n % 2 ? "-10" : "-20");
      iio_buffer_destroy(buffer);
    } else {
      while (!sent) std::this_thread::yield();
      iio_device* adc = iio_context_find_device(receiver, "cf-ad9361-lpc");
      iio_channel_enable(iio_device_find_channel(adc, "voltage0", false));
      iio_channel_enable(iio_device_find_channel(adc, "voltage1", false));
      iio_buffer* buffer = iio_device_create_buffer(adc, kSamples, false);
      for (int n = 0; buffer != nullptr && n < kRefills; ++n) {
        if (iio_buffer_refill(buffer) != 4 * kSamples) break;
        const auto* words = static_cast<const std::int16_t*>(iio_buffer_start(buffer));
        // Leaves out the first 64 samples and averages the squares of both words over the other
        // 448.
        for (int w = 2 * 64; w < 2 * kSamples; ++w) powers[n] += double(words[w]) * words[w] / (kSamples - 64);
      }
      if (buffer != nullptr) iio_buffer_destroy(buffer);
      // Reached after a missing buffer or a short refill as well, since the transmitter loops
      // until it is set.
      received = true;
    }
  });
  iio_context_destroy(receiver);
  // 1000 steps, 9 or 19 dB down: well above the noise's 8.
  for (int n = 0; n < kRefills; ++n) EXPECT_GT(powers[n], 1000) << "refill " << n;
}

}  // namespace
}  // namespace iiosim::testing
