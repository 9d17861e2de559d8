// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver hearing its own board's transmitter through the cable,
// through the libiio calls: delay, LO offset, band, loss and gains.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "testing/sim_env.h"

namespace iiosim::testing {
namespace {

using iq_samples = std::vector<std::complex<double>>;

constexpr long long kRate = 3'072'000;  // 3 kHz bins in 1024 samples
constexpr size_t kBins = 1024;

class Cable : public SimTest {
 protected:
  // A context with the rate set and both LOs at 2.45 GHz + the offsets.
  iio_context* board(iio_context* ctx, long long rx_offset_hz = 0) {
    iio_device* phy = iio_context_find_device(ctx, "ad9361-phy");
    EXPECT_EQ(iio_channel_attr_write_longlong(iio_device_find_channel(phy, "voltage0", false), "sampling_frequency", kRate), 0);
    EXPECT_EQ(iio_channel_attr_write_longlong(iio_device_find_channel(phy, "altvoltage1", true), "frequency", 2'450'000'000), 0);
    EXPECT_EQ(iio_channel_attr_write_longlong(iio_device_find_channel(phy, "altvoltage0", true), "frequency",
                                              2'450'000'000 + rx_offset_hz), 0);
    return ctx;
  }
  static void phy_write(iio_context* ctx, const char* id, bool output, const char* attr, const char* value) {
    iio_channel* chn = iio_device_find_channel(iio_context_find_device(ctx, "ad9361-phy"), id, output);
    ASSERT_GT(iio_channel_attr_write(chn, attr, value), 0) << attr << "=" << value;
  }

  // Sends `sent` (DAC words) as one cyclic push, or in non-cyclic pushes
  // of `block` samples. The buffer is handed back open.
  static iio_buffer* send(iio_context* ctx, const iq_samples& sent, bool cyclic, size_t block = 0) {
    iio_device* dds = iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc");
    iio_channel_enable(iio_device_find_channel(dds, "voltage0", true));
    iio_channel_enable(iio_device_find_channel(dds, "voltage1", true));
    if (block == 0) block = sent.size();
    iio_buffer* buf = iio_device_create_buffer(dds, block, cyclic);
    EXPECT_NE(buf, nullptr);
    for (size_t at = 0; at < sent.size(); at += block) {
      auto* words = static_cast<std::int16_t*>(iio_buffer_start(buf));
      for (size_t k = 0; k < block; ++k) {
        words[2 * k] = static_cast<std::int16_t>(std::lround(sent[at + k].real()));
        words[2 * k + 1] = static_cast<std::int16_t>(std::lround(sent[at + k].imag()));
      }
      EXPECT_EQ(iio_buffer_push(buf), static_cast<ssize_t>(block * 4));
    }
    return buf;
  }

  // `refills` blocks of `samples` samples received, one after the other.
  static iq_samples receive(iio_context* ctx, size_t samples, int refills = 1) {
    iio_device* lpc = iio_context_find_device(ctx, "cf-ad9361-lpc");
    iio_channel_enable(iio_device_find_channel(lpc, "voltage0", false));
    iio_channel_enable(iio_device_find_channel(lpc, "voltage1", false));
    iio_buffer* buf = iio_device_create_buffer(lpc, samples, false);
    EXPECT_NE(buf, nullptr);
    iq_samples got;
    for (int r = 0; r < refills && buf != nullptr; ++r) {
      EXPECT_EQ(iio_buffer_refill(buf), static_cast<ssize_t>(samples * 4));
      const auto* words = static_cast<const std::int16_t*>(iio_buffer_start(buf));
      for (size_t k = 0; k < samples; ++k) got.emplace_back(words[2 * k], words[2 * k + 1]);
    }
    if (buf != nullptr) iio_buffer_destroy(buf);
    return got;
  }

  static iq_samples tone(long long bin, double amplitude, size_t samples = kBins) {
    iq_samples x(samples);
    for (size_t n = 0; n < samples; ++n)
      x[n] = std::polar(amplitude, 2 * std::numbers::pi * static_cast<double>(bin) * static_cast<double>(n) / kBins);
    return x;
  }

  // A pseudo-random sequence of full-scale DAC words: one sharp
  // correlation peak.
  static iq_samples sequence(size_t samples) {
    iq_samples x(samples);
    std::uint32_t state = 12345;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return (state >> 16) % 2 ? 16 * 1500.0 : -16 * 1500.0;
    };
    for (auto& v : x) v = {next(), next()};
    return x;
  }

  // The lag at which `got` matches the repeated `sent` best, over a whole
  // period of `sent`.
  static size_t circular_lag(const iq_samples& got, const iq_samples& sent) {
    size_t best = 0;
    double best_power = -1;
    for (size_t lag = 0; lag < sent.size(); ++lag) {
      std::complex<double> sum;
      for (size_t n = 0; n < got.size(); ++n) sum += got[n] * std::conj(sent[(n + sent.size() - lag) % sent.size()]);
      if (std::norm(sum) > best_power) best_power = std::norm(sum), best = lag;
    }
    return best;
  }

  static double power(const iq_samples& x, size_t from = 0) {
    double sum = 0;
    for (size_t k = from; k < x.size(); ++k) sum += std::norm(x[k]);
    return sum / static_cast<double>(x.size() - from);
  }

  // The strongest bin of the last kBins samples, -kBins/2..kBins/2-1.
  static long long peak_bin(const iq_samples& x) {
    const size_t from = x.size() - kBins;
    long long best = 0;
    double best_power = -1;
    for (long long bin = -static_cast<long long>(kBins) / 2; bin < static_cast<long long>(kBins) / 2; ++bin) {
      std::complex<double> sum;
      for (size_t n = 0; n < kBins; ++n)
        sum += x[from + n] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(bin) * static_cast<double>(n) / kBins);
      if (std::norm(sum) > best_power) best_power = std::norm(sum), best = bin;
    }
    return best;
  }

  // The lag (0..max) at which `got` matches `sent` (cyclic) best.
  static size_t best_lag(const iq_samples& got, const iq_samples& sent, size_t max) {
    size_t best = 0;
    double best_power = -1;
    for (size_t lag = 0; lag <= max; ++lag) {
      std::complex<double> sum;
      for (size_t n = lag; n < got.size(); ++n) sum += got[n] * std::conj(sent[(n - lag) % sent.size()]);
      if (std::norm(sum) > best_power) best_power = std::norm(sum), best = lag;
    }
    return best;
  }
};

// Noise alone: two steps in I and in Q.
constexpr double kNoisePower = 8.0;

// What the receiver gets is what was sent, the configured delay later,
// whether the transmitter is cyclic or streams blocks, and when the
// receiver is another context of the process.
TEST_F(Cable, ReceiverHearsTheTransmitterTheCablesDelayLater) {
  struct Case {
    const char* cable;
    size_t delay;
    bool cyclic;
    size_t block;
    bool second_context;
  } cases[] = {
      {"delay=0,loss=70", 0, true, 0, false},
      {nullptr, 64, true, 0, false},  // the default
      {"delay=137", 137, false, 500, false},
      {"loss=60,delay=1500", 1500, false, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable ? c.cable : "default");
    set("IIOSIM_CABLE", c.cable);
    iio_context* tx = board(open_context());
    iio_context* rx = c.second_context ? board(iio_create_local_context()) : tx;
    ASSERT_NE(rx, nullptr);
    const iq_samples sent = sequence(c.cyclic ? 2000 : 4000);
    iio_buffer* out = send(tx, sent, c.cyclic, c.block);
    const iq_samples got = receive(rx, 1000, 4);
    EXPECT_EQ(best_lag(got, sent, 2000), c.delay);
    // Before the delay, the noise alone; after it, the signal.
    if (c.delay > 0) {
      EXPECT_LT(power(iq_samples(got.begin(), got.begin() + static_cast<long>(c.delay))), 2 * kNoisePower);
    }
    EXPECT_GT(power(got, c.delay), 1000 * kNoisePower);
    iio_buffer_destroy(out);
    if (rx != tx) iio_context_destroy(rx);
  }
}

// Pluto's cores at an eighth of the transceiver's rate, both ways: the
// receiver hears the transmitter sample for sample, the cable's delay (in
// the board clock's periods) an eighth as many of their samples later.
TEST_F(Cable, CoresAtAnEighthOfTheRateHearEachOtherThroughTheCable) {
  set("IIOSIM_BOARD", "pluto");
  iio_context* ctx = board(open_context());
  iio_channel* rx_core = iio_device_find_channel(iio_context_find_device(ctx, "cf-ad9361-lpc"), "voltage0", false);
  iio_channel* tx_core =
      iio_device_find_channel(iio_context_find_device(ctx, "cf-ad9361-dds-core-lpc"), "voltage0", true);
  ASSERT_EQ(iio_channel_attr_write_longlong(rx_core, "sampling_frequency", kRate / 8), 0);
  ASSERT_EQ(iio_channel_attr_write_longlong(tx_core, "sampling_frequency", kRate / 8), 0);
  const iq_samples sent = sequence(2000);
  iio_buffer* out = send(ctx, sent, true);
  const iq_samples got = receive(ctx, 1000, 2);
  EXPECT_EQ(best_lag(got, sent, 200), 64u / 8);
  for (size_t k = 8; k < got.size(); k += 97) {
    const std::complex<double> expected = sent[k - 8] / 16.0 * std::pow(10.0, -9.0 / 20);
    EXPECT_LT(std::abs(got[k] - expected), 12.0) << k;  // the noise of 2 steps
  }
  iio_buffer_destroy(out);
}

// In real time the trace's positions say where each block lies: the
// received block matches what was sent at its position less the delay,
// also when the receiver is another context of the board, made later.
TEST_F(Cable, TracePositionsLineTheReceivedBlockUpWithWhatWasSent) {
  const struct {
    size_t delay;
    bool second_context;
  } cases[] = {{0, false}, {137, false}, {50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay) + (c.second_context ? ", another context" : ""));
    set("IIOSIM_REALTIME", nullptr);
    set("IIOSIM_TRACE", dir / "trace");
    set("IIOSIM_CABLE", "delay=" + std::to_string(c.delay));
    iio_context* tx = board(open_context());
    const iq_samples sent = sequence(2000);
    iio_buffer* out = send(tx, sent, true);
    // A context made well after the first counts on the same clock.
    if (c.second_context) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    iio_context* rx = c.second_context ? board(iio_create_local_context()) : tx;
    ASSERT_NE(rx, nullptr);
    const iq_samples got = receive(rx, 1024, 3);
    iio_buffer_destroy(out);
    if (rx != tx) iio_context_destroy(rx);
    std::uint64_t pushed_at = 0, last_refill_at = 0;
    for (const std::string& line : read_lines(dir / "trace")) {
      unsigned long long at = 0;
      if (std::sscanf(line.c_str(), "push cf-ad9361-dds-core-lpc 2000 -> 8000 at %llu", &at) == 1) pushed_at = at;
      if (std::sscanf(line.c_str(), "refill cf-ad9361-lpc -> 4096 at %llu", &at) == 1) last_refill_at = at;
    }
    ASSERT_GE(last_refill_at, pushed_at + c.delay);
    // One clock: the 20 ms between the push and the second context show.
    if (c.second_context) {
      EXPECT_GE(last_refill_at, pushed_at + kRate / 50);
    }
    // The last block's sample k went out at last_refill_at + k - delay:
    // sample (last_refill_at - delay - pushed_at + k) of the cyclic block.
    const iq_samples last(got.end() - 1024, got.end());
    const size_t expected = (2000 - (last_refill_at - c.delay - pushed_at) % 2000) % 2000;
    EXPECT_EQ(circular_lag(last, sent), expected);
  }
}

// The transmitter in another process: the receiver, on the same board
// name, hears it at the board's cable delay (its own IIOSIM_CABLE gives
// way to the board's), lined up by the trace positions of both processes
// on the one clock; once the transmitter is killed, noise again.
TEST_F(Cable, TransmitterInAnotherProcessIsHeardUntilItIsKilled) {
  for (const size_t delay : {size_t{0}, size_t{137}}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    // No context of this process on the board: the transmitter's process
    // starts it, with its cable.
    if (context != nullptr) iio_context_destroy(context), context = nullptr;
    set("IIOSIM_REALTIME", nullptr);
    set("IIOSIM_TRACE", dir / "tx.trace");
    set("IIOSIM_CABLE", "delay=" + std::to_string(delay));
    const iq_samples sent = sequence(2000);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t transmitter = fork();
    if (transmitter == 0) {
      close(ready[0]);
      iio_context* tx = iio_create_local_context();
      if (tx == nullptr) _exit(1);
      board(tx);
      send(tx, sent, true);
      (void)!write(ready[1], "r", 1);
      for (;;) pause();  // holds its cyclic buffer until killed
    }
    close(ready[1]);
    char byte = 0;
    const bool transmitting = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!transmitting) kill(transmitter, SIGKILL);
    ASSERT_TRUE(transmitting);
    set("IIOSIM_TRACE", dir / "rx.trace");
    set("IIOSIM_CABLE", "delay=5");
    iio_context* rx = board(open_context());
    const iq_samples got = receive(rx, 1024, 3);
    std::uint64_t pushed_at = 0, last_refill_at = 0;
    for (const std::string& line : read_lines(dir / "tx.trace")) {
      unsigned long long at = 0;
      if (std::sscanf(line.c_str(), "push cf-ad9361-dds-core-lpc 2000 -> 8000 at %llu", &at) == 1) pushed_at = at;
    }
    for (const std::string& line : read_lines(dir / "rx.trace")) {
      unsigned long long at = 0;
      if (std::sscanf(line.c_str(), "refill cf-ad9361-lpc -> 4096 at %llu", &at) == 1) last_refill_at = at;
    }
    ASSERT_GE(last_refill_at, pushed_at + delay);
    const iq_samples last(got.end() - 1024, got.end());
    EXPECT_GT(power(last), 1000 * kNoisePower);
    EXPECT_EQ(circular_lag(last, sent), (2000 - (last_refill_at - delay - pushed_at) % 2000) % 2000);

    kill(transmitter, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(transmitter, &status, 0), transmitter);
    EXPECT_LT(power(receive(rx, 1024, 2)), 2 * kNoisePower);
    // The device it held is free again.
    iio_buffer* out = send(rx, sent, true);
    EXPECT_NE(out, nullptr);
    if (out != nullptr) iio_buffer_destroy(out);
    std::remove((dir / "tx.trace").c_str());
    std::remove((dir / "rx.trace").c_str());
  }
}

// A tone sent at f is heard at f - (RX LO - TX LO); an offset outside the
// receiver's band, or the cable off, leaves the noise alone.
TEST_F(Cable, LoOffsetShiftsTheToneAndOutsideTheBandOnlyNoiseIsHeard) {
  struct Case {
    long long rx_offset_hz;
    const char* rx_bandwidth;  // nullptr: 18 MHz
    const char* cable;
    bool heard;
    long long bin;  // where the tone of bin 100 is heard
  } cases[] = {
      {0, nullptr, nullptr, true, 100},
      {600'000, nullptr, nullptr, true, -100},
      {-300'000, nullptr, nullptr, true, 200},
      {1'200'000, nullptr, nullptr, true, -300},
      {10'000'000, nullptr, nullptr, false, 0},   // outside what the rate can hold
      {600'000, "1000000", nullptr, false, 0},    // outside a 1 MHz RF bandwidth
      {400'000, "1000000", nullptr, true, -33},   // inside it (bin 100 - 133.3)
      {0, nullptr, "off", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rx_offset_hz) + " Hz, bandwidth " + (c.rx_bandwidth ? c.rx_bandwidth : "18 MHz") +
                 ", cable " + (c.cable ? c.cable : "default"));
    set("IIOSIM_CABLE", c.cable);
    iio_context* ctx = board(open_context(), c.rx_offset_hz);
    if (c.rx_bandwidth) phy_write(ctx, "voltage0", false, "rf_bandwidth", c.rx_bandwidth);
    iio_buffer* out = send(ctx, tone(100, 16 * 2000.0), true);
    const iq_samples got = receive(ctx, kBins, 2);
    if (c.heard) {
      EXPECT_EQ(peak_bin(got), c.bin);
      EXPECT_GT(power(got, kBins), 1000 * kNoisePower);
    } else {
      EXPECT_NEAR(power(got, kBins), kNoisePower, 1.5);
    }
    iio_buffer_destroy(out);
  }
}

// The level follows TX attenuation, the cable's loss and the RX gain, dB
// for dB.
TEST_F(Cable, LossAndGainsScaleTheLevel) {
  struct Case {
    const char* cable;
    const char* tx_gain;
    const char* rx_gain;  // manual gain; nullptr: the AGC's 71 dB at 2.45 GHz
    double path_db;       // TX gain - loss + RX gain
  } cases[] = {
      {"loss=70", "-10", nullptr, -9},
      {"loss=80", "-10", nullptr, -19},
      {"loss=50", "-30", nullptr, -9},
      {"loss=70", "0", "41", -29},
      {"loss=0", "-50", "10", -40},
  };
  const double sent_amplitude = 2000;  // in ADC steps
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cable) + " tx " + c.tx_gain + " rx " + (c.rx_gain ? c.rx_gain : "agc"));
    set("IIOSIM_CABLE", c.cable);
    iio_context* ctx = board(open_context());
    phy_write(ctx, "voltage0", true, "hardwaregain", c.tx_gain);
    if (c.rx_gain) {
      phy_write(ctx, "voltage0", false, "gain_control_mode", "manual");
      phy_write(ctx, "voltage0", false, "hardwaregain", c.rx_gain);
    }
    iio_buffer* out = send(ctx, tone(100, 16 * sent_amplitude), true);
    const iq_samples got = receive(ctx, kBins, 2);
    const double expected = std::pow(sent_amplitude * std::pow(10.0, c.path_db / 20), 2) + kNoisePower;
    EXPECT_NEAR(10 * std::log10(power(got, kBins)), 10 * std::log10(expected), 0.3);
    iio_buffer_destroy(out);
  }
}

// The cable option: a bad one names itself and no context comes up.
TEST_F(Cable, BadCableSettingFailsTheContext) {
  for (const char* text : {"on", "delay=-1", "loss=-3", "delay=5,", "loss=x", "delay=99999999999"}) {
    SCOPED_TRACE(text);
    set("IIOSIM_CABLE", text);
    errno = 0;
    EXPECT_EQ(iio_create_local_context(), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

}  // namespace
}  // namespace iiosim::testing
