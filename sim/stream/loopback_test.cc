// SPDX-License-Identifier: GPL-2.0-or-later
// The transmit history and what the receiver hears of it, alone.
#include "stream/loopback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace iiosim {
namespace {

std::shared_ptr<sent_samples> constant(std::int16_t i, std::size_t samples, bool cyclic = false) {
  auto sent = std::make_shared<sent_samples>();
  sent->iq.assign(2 * samples, 0);
  for (std::size_t k = 0; k < samples; ++k) sent->iq[2 * k] = i;
  sent->conditions = {1'000'000, 2'400'000'000, 0};
  sent->cyclic = cyclic;
  return sent;
}

const receiving_conditions kReceiver{1'000'000, 2'400'000'000, 18'000'000, 0};
const cable_options kNoLoss{true, 0, 0};

// Where spans overlap the later one is heard; a closed cyclic span ends
// where the transmitter stopped; a receiver past every span hears nothing.
TEST(Loopback, LaterSpanWinsAndSpansEndWhereTheyStop) {
  auto history = make_local_history();
  history->add({constant(160, 100), 0, 100});
  history->add({constant(320, 10, true), 50, kOpenEnd});
  history->close_cyclic(80);
  std::vector<double> iq(2 * 120, 0.0);
  hear_cable(*history, kNoLoss, 0, 120, kReceiver, iq);
  for (std::size_t p = 0; p < 120; ++p) {
    const double expected = p < 50 ? 10 : p < 80 ? 20 : p < 100 ? 10 : 0;
    EXPECT_DOUBLE_EQ(iq[2 * p], expected) << "position " << p;
  }
}

// A core that decimates by 8 takes every eighth position of the board's
// clock: from a ramp sent at the clock's rate it hears every eighth
// sample; from one sent through an interpolating core (one sample per
// eight positions, at the receiver's rate) every sample; spans end on
// the clock's positions, not the receiver's samples.
TEST(Loopback, DecimatingReceiverTakesEveryStepthPositionOfTheClock) {
  auto ramp = [](std::size_t samples, double rate) {
    auto sent = constant(0, samples);
    for (std::size_t k = 0; k < samples; ++k) sent->iq[2 * k] = static_cast<std::int16_t>(16 * k);
    sent->conditions.rate_hz = rate;
    return sent;
  };
  receiving_conditions decimating = kReceiver;
  decimating.rate_hz = 125'000;
  decimating.step = 8;
  auto history = make_local_history();
  history->add({ramp(160, 1'000'000), 0, 160});     // positions 0..159, one sample each
  history->add({ramp(10, 125'000), 400, 480});      // positions 400..479, eight each
  std::vector<double> iq(2 * 70, 0.0);
  hear_cable(*history, kNoLoss, 0, 70, decimating, iq);
  for (std::size_t k = 0; k < 70; ++k) {
    const std::uint64_t p = 8 * k;
    const double expected = p < 160 ? static_cast<double>(p) : p >= 400 && p < 480 ? static_cast<double>(k - 50) : 0;
    EXPECT_DOUBLE_EQ(iq[2 * k], expected) << "sample " << k;
  }
}

// Closed spans beyond the limit go, oldest first; an open cyclic one stays.
TEST(Loopback, HistoryDropsTheOldestClosedSpans) {
  auto history = make_local_history(250);
  history->add({constant(16, 10, true), 0, kOpenEnd});
  for (std::uint64_t k = 0; k < 4; ++k) history->add({constant(16, 100), 1000 + 100 * k, 1100 + 100 * k});
  EXPECT_EQ(history->overlapping(0, 10).size(), 1u);
  EXPECT_EQ(history->overlapping(1000, 1200).size(), 1u);  // the first two blocks went
  EXPECT_EQ(history->overlapping(1200, 1400).size(), 3u);  // the cyclic one and the last two

  // Many small pushes: the oldest go once there are 1024.
  auto small = make_local_history();
  for (std::uint64_t k = 0; k < 1100; ++k) small->add({constant(16, 1), k, k + 1});
  EXPECT_TRUE(small->overlapping(0, 76).empty());
  EXPECT_EQ(small->overlapping(76, 1100).size(), 1024u);
}

// A tone sent at another rate keeps its frequency in Hz at the receiver's
// rate, and the LO offset moves it by the offset, phase-continuous
// across calls far into the stream.
TEST(Loopback, ResamplesAndShiftsByTheOffset) {
  struct Case {
    double sent_rate_hz;
    std::int64_t rx_offset_hz;
    double heard_hz;
  } cases[] = {{1'000'000, 0, 50'000}, {500'000, 0, 50'000}, {2'000'000, 0, 50'000},
               {1'000'000, 120'000, -70'000}, {500'000, -30'000, 80'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sent_rate_hz) + " " + std::to_string(c.rx_offset_hz));
    const std::size_t n = static_cast<std::size_t>(c.sent_rate_hz / 50'000) * 20;  // 20 periods of 50 kHz
    std::vector<std::int16_t> tone(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      const double phase = 2 * std::numbers::pi * 50'000 * static_cast<double>(k) / c.sent_rate_hz;
      tone[2 * k] = static_cast<std::int16_t>(std::lround(16000 * std::cos(phase)));
      tone[2 * k + 1] = static_cast<std::int16_t>(std::lround(16000 * std::sin(phase)));
    }
    receiving_conditions receiver = kReceiver;
    receiver.lo_hz += c.rx_offset_hz;
    const std::uint64_t far = 1'000'000'007;  // far into the stream
    std::vector<double> a(2 * 400, 0.0), b(2 * 400, 0.0);
    add_signal(tone.data(), n, true, c.sent_rate_hz, kReceiver.lo_hz, 1.0, 0, kOpenEnd, far, 400, receiver, a);
    add_signal(tone.data(), n, true, c.sent_rate_hz, kReceiver.lo_hz, 1.0, 0, kOpenEnd, far + 400, 400, receiver, b);
    a.insert(a.end(), b.begin(), b.end());
    // The mean turn from one sample to the next is the heard frequency.
    std::complex<double> turn;
    for (std::size_t k = 1; k < 800; ++k)
      turn += std::complex<double>(a[2 * k], a[2 * k + 1]) * std::conj(std::complex<double>(a[2 * k - 2], a[2 * k - 1]));
    EXPECT_NEAR(std::arg(turn) / (2 * std::numbers::pi) * receiver.rate_hz, c.heard_hz, 200);
  }
}

}  // namespace
}  // namespace iiosim
