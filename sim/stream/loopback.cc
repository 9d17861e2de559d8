// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/loopback.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>

namespace iiosim {

namespace {

class local_history final : public tx_history {
 public:
  explicit local_history(std::size_t max_samples) : max_samples_(max_samples) {}

  void add(sent_span span) override {
    std::lock_guard lock(mutex_);
    kept_ += span.samples->iq.size() / 2;
    spans_.push_back(std::move(span));
    // Closed spans go oldest first once they hold too much; an open
    // cyclic one is still being sent.
    for (auto it = spans_.begin(); (kept_ > max_samples_ || spans_.size() > kMaxSpans) && it != spans_.end();) {
      if (it->end == kOpenEnd) {
        ++it;
        continue;
      }
      kept_ -= it->samples->iq.size() / 2;
      it = spans_.erase(it);
    }
  }

  void close_cyclic(std::uint64_t position) override {
    std::lock_guard lock(mutex_);
    for (auto& s : spans_)
      if (s.end == kOpenEnd) s.end = std::max(position, s.start);
  }

  std::vector<sent_span> overlapping(std::uint64_t from, std::uint64_t to) const override {
    std::lock_guard lock(mutex_);
    std::vector<sent_span> found;
    for (const auto& s : spans_)
      if (s.start < to && s.end > from) found.push_back(s);
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<sent_span> spans_;
  std::size_t kept_ = 0;  // samples in spans_
  std::size_t max_samples_;
  // Every push and refill looks through the spans: a bound keeps that
  // cheap with small blocks (1024 blocks of 256 samples are 0.1 s at 2.5 MS/s).
  static constexpr std::size_t kMaxSpans = 1024;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kOpenEnd - b ? kOpenEnd : a + b; }

// exp(-j 2 pi offset p / rate) exactly for a whole-number rate: the phase
// is taken modulo one turn in integers, so it stays exact however far the
// stream has got.
struct rotation {
  double cos, sin;
};
rotation turn_at(std::int64_t offset_hz, std::int64_t rate_hz, std::uint64_t position) {
  // Both factors reduced modulo the rate (below 2^31 Hz) first, so that
  // their product fits 64 bits on every target, the board's 32-bit one too.
  const auto rate = static_cast<std::uint64_t>(rate_hz);
  std::int64_t offset = offset_hz % rate_hz;
  if (offset < 0) offset += rate_hz;
  const auto within = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) * (position % rate) % rate);
  const double phase = -2.0 * std::numbers::pi * static_cast<double>(within) / static_cast<double>(rate_hz);
  return {std::cos(phase), std::sin(phase)};
}

}  // namespace

std::unique_ptr<tx_history> make_local_history(std::size_t max_samples) {
  return std::make_unique<local_history>(max_samples);
}

std::shared_ptr<board_link> local_board_link(const std::string& board) {
  // Never destroyed: a context may still be closed while the process exits.
  static auto* mutex = new std::mutex;
  static auto* links = new std::map<std::string, std::weak_ptr<board_link>>;
  std::lock_guard lock(*mutex);
  std::weak_ptr<board_link>& slot = (*links)[board];
  std::shared_ptr<board_link> link = slot.lock();
  if (!link) {
    link = std::make_shared<board_link>();
    slot = link;
  }
  return link;
}

bool in_receiver_band(std::int64_t signal_lo_hz, const receiving_conditions& receiver) {
  const double offset = std::fabs(static_cast<double>(receiver.lo_hz - signal_lo_hz));
  return 2 * offset <= receiver.bandwidth_hz && 2 * offset < receiver.rate_hz;
}

void add_signal(const std::int16_t* signal, std::size_t signal_samples, bool cyclic, double signal_rate_hz,
                std::int64_t signal_lo_hz, double amplitude, std::uint64_t signal_start, std::uint64_t signal_end,
                std::uint64_t from, std::size_t samples, const receiving_conditions& receiver,
                std::vector<double>& iq) {
  if (signal_samples == 0 || receiver.rate_hz <= 0 || signal_rate_hz <= 0 || !in_receiver_band(signal_lo_hz, receiver))
    return;
  const std::uint64_t step = std::max<std::uint64_t>(1, receiver.step);
  const std::uint64_t until = std::min(saturating_add(from, samples * step), signal_end);
  // The receiver's first sample at or after the signal's start.
  const std::uint64_t k_first = signal_start > from ? (signal_start - from + step - 1) / step : 0;
  if (k_first >= samples || saturating_add(from, k_first * step) >= until) return;
  const std::int64_t offset_hz = receiver.lo_hz - signal_lo_hz;
  // The clock's rate: the phase turns with the clock's periods.
  const auto rate = std::max<std::int64_t>(1, std::llround(receiver.rate_hz * static_cast<double>(step)));
  const double ratio = signal_rate_hz / (receiver.rate_hz * static_cast<double>(step));  // signal samples a period
  const bool same_rate = std::fabs(signal_rate_hz / receiver.rate_hz - 1.0) < 1e-12;
  const auto n = static_cast<double>(signal_samples);
  rotation turn{1, 0}, turn_step{1, 0};
  if (offset_hz != 0) turn_step = turn_at(offset_hz, rate, step);
  constexpr std::uint64_t kExactEvery = 1024;  // the recurrence is renewed from the exact phase
  for (std::uint64_t k = k_first; k < samples; ++k) {
    const std::uint64_t p = from + k * step;
    if (p >= until) break;
    const std::uint64_t d = p - signal_start;
    double i, q;
    if (same_rate) {
      const std::uint64_t sample = d / step;
      if (!cyclic && sample >= signal_samples) break;
      const std::size_t at = static_cast<std::size_t>(cyclic ? sample % signal_samples : sample) * 2;
      i = signal[at];
      q = signal[at + 1];
    } else {
      // Linear interpolation between the two nearest samples sent.
      double x = static_cast<double>(d) * ratio;
      if (cyclic) x = std::fmod(x, n);
      else if (x >= n) break;
      const auto i0 = static_cast<std::size_t>(x);
      const double frac = x - static_cast<double>(i0);
      std::size_t i1 = i0 + 1;
      if (i1 >= signal_samples) i1 = cyclic ? 0 : i0;
      i = signal[2 * i0] * (1 - frac) + signal[2 * i1] * frac;
      q = signal[2 * i0 + 1] * (1 - frac) + signal[2 * i1 + 1] * frac;
    }
    if (offset_hz != 0) {
      if (k == k_first || (k - k_first) % kExactEvery == 0) turn = turn_at(offset_hz, rate, p);
      const double ri = i * turn.cos - q * turn.sin, rq = i * turn.sin + q * turn.cos;
      i = ri;
      q = rq;
      turn = {turn.cos * turn_step.cos - turn.sin * turn_step.sin, turn.cos * turn_step.sin + turn.sin * turn_step.cos};
    }
    const auto at = static_cast<std::size_t>(2 * k);
    iq[at] += amplitude * i;
    iq[at + 1] += amplitude * q;
  }
}

namespace {

// A DAC word is 12 bits MSB-aligned in 16: the ADC sees it shifted down.
constexpr double kDacToAdc = 1.0 / 16.0;

}  // namespace

void hear_cable(const tx_history& history, const cable_options& cable, std::uint64_t from, std::size_t samples,
                const receiving_conditions& receiver, std::vector<double>& iq) {
  if (!cable.connected || samples == 0) return;
  const std::uint64_t step = std::max<std::uint64_t>(1, receiver.step);
  const std::uint64_t to = saturating_add(from, samples * step);
  if (to <= cable.delay_samples) return;
  const std::uint64_t sent_from = from > cable.delay_samples ? from - cable.delay_samples : 0;
  const std::vector<sent_span> spans = history.overlapping(sent_from, to - cable.delay_samples);
  // Newest first: where spans overlap, the later one is what went out.
  std::vector<double> part;
  std::vector<bool> taken(spans.size() > 1 ? samples : 0, false);
  for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
    const sent_samples& sent = *s->samples;
    const double amplitude =
        kDacToAdc * std::pow(10.0, (sent.conditions.gain_db - cable.loss_db + receiver.gain_db) / 20.0);
    std::vector<double>& into = spans.size() > 1 ? part : iq;
    if (spans.size() > 1) part.assign(2 * samples, 0.0);
    const std::uint64_t heard_from = saturating_add(s->start, cable.delay_samples);
    const std::uint64_t heard_to = saturating_add(s->end, cable.delay_samples);
    add_signal(sent.iq.data(), sent.iq.size() / 2, sent.cyclic, sent.conditions.rate_hz, sent.conditions.lo_hz,
               amplitude, heard_from, heard_to, from, samples, receiver, into);
    if (spans.size() <= 1) break;
    // The receiver's samples that fall into the span.
    const auto first_k = [&](std::uint64_t position) {
      return position > from ? std::min<std::uint64_t>(samples, (position - from + step - 1) / step) : 0;
    };
    for (auto k = static_cast<std::size_t>(first_k(heard_from)); k < first_k(std::min(to, heard_to)); ++k) {
      if (taken[k]) continue;
      taken[k] = true;
      iq[2 * k] += part[2 * k];
      iq[2 * k + 1] += part[2 * k + 1];
    }
  }
}

}  // namespace iiosim
