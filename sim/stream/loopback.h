// SPDX-License-Identifier: GPL-2.0-or-later
// The board's transmit-to-receive path, as through a cable with an
// attenuator: what the transmitter sent, kept by position on the board's
// sample clock, and what the receiver hears of it at its own LO, rate and
// gain. The history sits behind a small interface so that it can live
// wherever the board's state lives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/cable_option.h"

namespace iiosim {

// The transmitter's settings while it sent a block.
struct sending_conditions {
  double rate_hz = 0;
  std::int64_t lo_hz = 0;
  double gain_db = 0;  // TX hardwaregain: 0 or an attenuation below 0
};

// What the receiver is set to when it takes a block.
struct receiving_conditions {
  double rate_hz = 0;
  std::int64_t lo_hz = 0;
  double bandwidth_hz = 0;  // RX rf_bandwidth
  double gain_db = 0;       // RX hardwaregain as it reads
  // The board's sample clock periods that one received sample takes (a
  // core that decimates takes every step-th): its samples lie at from,
  // from + step, ...; the clock counts at rate_hz x step.
  std::uint64_t step = 1;
};

// Samples that went out, I and Q interleaved as the DAC took them.
struct sent_samples {
  std::vector<std::int16_t> iq;
  sending_conditions conditions;
  bool cyclic = false;  // repeated from `start` until the buffer goes
};

constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();

// One stretch of the transmitted stream: positions [start, end) of the
// board's sample clock. A non-cyclic block ends after its samples; a
// cyclic one when its buffer is destroyed.
struct sent_span {
  std::shared_ptr<const sent_samples> samples;
  std::uint64_t start = 0;
  std::uint64_t end = kOpenEnd;
};

// Where the transmitted stream waits for the receiver. Written by push,
// read by refill; safe from any thread.
class tx_history {
 public:
  virtual ~tx_history() = default;
  // A later span wins where two overlap.
  virtual void add(sent_span span) = 0;
  // The open cyclic spans end at `position` (the transmitter stopped).
  virtual void close_cyclic(std::uint64_t position) = 0;
  // The spans that overlap [from, to), oldest first.
  virtual std::vector<sent_span> overlapping(std::uint64_t from, std::uint64_t to) const = 0;
};

// A history in this process's memory; it keeps at most `max_samples`
// samples and 1024 spans, dropping the oldest closed spans first.
std::unique_ptr<tx_history> make_local_history(std::size_t max_samples = std::size_t{1} << 22);

// What one board's streams share in this process: the transmitted
// stream, the origin of the board's sample clock (so that every context's
// clock gives the same positions), and how far a receiver has got (where
// a cyclic block stops when its buffer goes without real time).
struct board_link {
  std::unique_ptr<tx_history> history = make_local_history();
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> received_until{0};
};

// The link of the board named `board` in this process, shared by all its
// contexts while one holds it.
std::shared_ptr<board_link> local_board_link(const std::string& board);

// Adds to `iq` (I, Q interleaved, in ADC steps; 2 x samples values) what
// the receiver hears at its `samples` positions from `from` on: each sent span
// `delay` samples later, scaled by the TX gain, the cable's loss and the
// RX gain, resampled to the receiver's rate and shifted by the LO offset;
// nothing when the offset is outside the receiver's band.
void hear_cable(const tx_history& history, const cable_options& cable, std::uint64_t from, std::size_t samples,
                const receiving_conditions& receiver, std::vector<double>& iq);

// Whether a signal at `signal_lo_hz` reaches a receiver so set, and the
// shift it undergoes: what is sent at baseband f is heard at f + shift.
bool in_receiver_band(std::int64_t signal_lo_hz, const receiving_conditions& receiver);

// Adds `signal` (I, Q interleaved, sampled at `signal_rate_hz`, starting
// at the receiver's position `signal_start`; repeated when `cyclic`)
// into `iq` for the receiver's `samples` positions from `from` on, scaled by
// `amplitude`, resampled and shifted from `signal_lo_hz` to the receiver's
// LO. Positions before `signal_start` or at `signal_end` and after get
// nothing.
void add_signal(const std::int16_t* signal, std::size_t signal_samples, bool cyclic, double signal_rate_hz,
                std::int64_t signal_lo_hz, double amplitude, std::uint64_t signal_start, std::uint64_t signal_end,
                std::uint64_t from, std::size_t samples, const receiving_conditions& receiver,
                std::vector<double>& iq);

}  // namespace iiosim
