// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/receive_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "host/safe_files.h"
#include "model/value_text.h"
#include "stream/sigmf_meta.h"

namespace iiosim {

namespace {

// A DAC word is 12 bits MSB-aligned in 16: the ADC sees it shifted down.
constexpr int kDacToAdcShift = 4;
// A recording larger than this is refused rather than read into memory.
constexpr std::uint64_t kMaxRecordingBytes = 1ull << 30;
// Metadata is a few lines; anything near this is no recording's.
constexpr std::uint64_t kMaxMetaBytes = 1ull << 20;

// Reads PREFIX.sigmf-meta into `rec`: empty when it is absent or describes
// ci16_le samples, else why the recording cannot be played.
std::string read_meta(const std::string& prefix, recording& rec) {
  const std::string path = prefix + ".sigmf-meta";
  std::string text;
  bool absent = false;
  const std::string problem = read_regular_file(path, kMaxMetaBytes, text, absent);
  if (!problem.empty()) return "IIOSIM_RX: cannot read \"" + path + "\": " + problem;
  if (absent) return {};
  std::string reason;
  const auto global = read_sigmf_global(text, reason);
  if (!global) return "IIOSIM_RX: \"" + path + "\": " + reason;
  if (global->datatype != "ci16_le") {
    // The name is shown only when it is short printable text.
    const std::string& type = global->datatype;
    const bool showable = type.size() <= 32 && std::all_of(type.begin(), type.end(), [](char c) { return c >= ' ' && c <= '~'; });
    return "IIOSIM_RX: \"" + path + "\": " + (showable ? type : std::string("another type of")) +
           " samples; only ci16_le is played";
  }
  rec.has_meta = true;
  rec.sample_rate_hz = global->sample_rate;
  rec.frequency_hz = global->frequency;
  return {};
}

std::string hz_text(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", hz);
  return text;
}

}  // namespace

std::shared_ptr<const recording> load_recording(const playback_options& options, std::string& error) {
  // The metadata first: it decides what the data file holds.
  auto rec = std::make_shared<recording>();
  rec->options = options;
  error = read_meta(options.prefix, *rec);
  if (!error.empty()) return nullptr;
  const std::string path = options.prefix + ".sigmf-data";
  std::string bytes;
  bool absent = false;
  const std::string problem = read_regular_file(path, kMaxRecordingBytes, bytes, absent);
  if (!problem.empty() || absent) {
    error = "IIOSIM_RX: cannot read \"" + path + "\": " + (absent ? std::string("no such file") : problem);
    return nullptr;
  }
  if (bytes.empty() || bytes.size() % 4 != 0) {
    error = "IIOSIM_RX: \"" + path + "\" does not hold whole ci16_le samples";
    return nullptr;
  }
  rec->iq.resize(bytes.size() / 2);
  double sum = 0;
  for (size_t i = 0; i < rec->iq.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]), high = static_cast<unsigned char>(bytes[2 * i + 1]);
    const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    rec->iq[i] = static_cast<std::int16_t>(word >> kDacToAdcShift);
    sum += static_cast<double>(rec->iq[i]) * rec->iq[i];
  }
  rec->power = sum / static_cast<double>(rec->iq.size() / 2);
  return rec;
}

std::string playback_warning(const recording& source, std::int64_t receiver_rate_hz) {
  const std::string& prefix = source.options.prefix;
  if (!source.has_meta)
    return "IIOSIM_RX: no \"" + prefix + ".sigmf-meta\": \"" + prefix +
           ".sigmf-data\" plays as ci16_le samples at the receiver's rate";
  if (source.sample_rate_hz && std::fabs(*source.sample_rate_hz - static_cast<double>(receiver_rate_hz)) >= 0.5)
    return "IIOSIM_RX: \"" + prefix + ".sigmf-meta\" gives a sample rate of " + hz_text(*source.sample_rate_hz) +
           " Hz, the receiver runs at " + std::to_string(receiver_rate_hz) +
           " Hz: the samples are resampled to the receiver's rate";
  return {};
}

namespace {

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Standard normal values drawn once (Box-Muller from a fixed seed) and
// scaled to mean 0 and variance 1 exactly: a refill then costs a table
// look-up per word, so the receiver keeps up with real time.
constexpr unsigned kNormalBits = 16;
const std::vector<double>& normal_table() {
  static const std::vector<double> table = [] {
    std::vector<double> values(std::size_t{1} << kNormalBits);
    std::uint64_t state = 0x5EED;
    auto uniform = [&] { return (static_cast<double>(splitmix(state) >> 11) + 0.5) / 9007199254740992.0; };
    for (std::size_t k = 0; k < values.size(); k += 2) {
      const double radius = std::sqrt(-2.0 * std::log(uniform()));
      const double angle = 2.0 * std::numbers::pi * uniform();
      values[k] = radius * std::cos(angle);
      values[k + 1] = radius * std::sin(angle);
    }
    double mean = 0, power = 0;
    for (double v : values) mean += v / static_cast<double>(values.size());
    for (double& v : values) power += (v - mean) * (v - mean) / static_cast<double>(values.size());
    for (double& v : values) v = (v - mean) / std::sqrt(power);
    return values;
  }();
  return table;
}

}  // namespace

void receive_stream::fill(std::byte* block, std::size_t samples, unsigned mask, const recording* source,
                          std::int64_t rate_hz, const double* heard, const receiver_tuning* tuning) {
  double sigma = kQuietNoiseSteps;
  if (source != nullptr)
    sigma = source->options.snr_db ? std::sqrt(source->power / std::pow(10.0, *source->options.snr_db / 10.0) / 2.0)
                                   : 0.0;
  // lround, inline: a call a word costs a receiver at the highest rates
  // its real time. Values past the ADC's range clamp first, so the
  // truncation is exact.
  auto word = [](double value) {
    const double bounded = std::clamp(value, kAdcMin - 1.0, kAdcMax + 1.0);
    auto whole = static_cast<long>(bounded);
    const double fraction = bounded - static_cast<double>(whole);
    whole += static_cast<long>(fraction >= 0.5) - static_cast<long>(fraction <= -0.5);  // no branch to mispredict
    return static_cast<std::int16_t>(std::clamp(whole, static_cast<long>(kAdcMin), static_cast<long>(kAdcMax)));
  };
  // The enabled channels in index order: I at even indices, Q at odd ones.
  unsigned parities[32];
  unsigned channels = 0;
  for (unsigned index = 0; index < 32; ++index)
    if ((mask & (1u << index)) != 0) parities[channels++] = index % 2;
  auto* out = reinterpret_cast<unsigned char*>(block);
  // The noise state in a register: the byte stores below could alias a member.
  const double* normal = normal_table().data();
  std::uint64_t state = state_;
  std::uint64_t position = position_;
  // A tuned recording: its LO offset adds to the carrier offset, its rate
  // sets the step through it; outside the band it is not heard.
  double offset_hz = source != nullptr ? source->options.offset_hz : 0;
  double step = 1;
  bool audible = source != nullptr;
  if (source != nullptr && tuning != nullptr && rate_hz > 0) {
    if (source->sample_rate_hz) step = *source->sample_rate_hz / static_cast<double>(rate_hz);
    if (source->frequency_hz) {
      const double lo_offset = static_cast<double>(tuning->lo_hz) - *source->frequency_hz;
      audible = 2 * std::fabs(lo_offset) <= tuning->bandwidth_hz && 2 * std::fabs(lo_offset) < static_cast<double>(rate_hz);
      offset_hz -= lo_offset;
    }
  }
  const bool resampled = std::fabs(step - 1) > 1e-12;
  for (std::size_t k = 0; k < samples; ++k, ++position) {
    double i = 0, q = 0;
    if (audible && position >= source->options.delay_samples) {
      const std::uint64_t n = position - source->options.delay_samples;
      const std::size_t length = source->iq.size() / 2;
      if (!resampled) {
        const std::size_t at = static_cast<std::size_t>(n % length) * 2;
        i = source->iq[at];
        q = source->iq[at + 1];
      } else {
        // Linear interpolation between the two nearest recorded samples.
        const double x = std::fmod(static_cast<double>(n) * step, static_cast<double>(length));
        const auto i0 = std::min(static_cast<std::size_t>(x), length - 1);
        const std::size_t i1 = (i0 + 1) % length;
        const double frac = x - static_cast<double>(i0);
        i = source->iq[2 * i0] * (1 - frac) + source->iq[2 * i1] * frac;
        q = source->iq[2 * i0 + 1] * (1 - frac) + source->iq[2 * i1 + 1] * frac;
      }
      if (offset_hz != 0 && rate_hz > 0) {
        const double phase = 2.0 * std::numbers::pi *
                             std::fmod(offset_hz * static_cast<double>(n) / static_cast<double>(rate_hz), 1.0);
        const double c = std::cos(phase), s = std::sin(phase);
        const double ri = i * c - q * s, rq = i * s + q * c;
        i = ri;
        q = rq;
      }
    }
    if (source == nullptr && heard != nullptr) {
      i = heard[2 * k];
      q = heard[2 * k + 1];
    }
    if (sigma > 0) {
      i += sigma * normal[splitmix(state) >> (64 - kNormalBits)];
      q += sigma * normal[splitmix(state) >> (64 - kNormalBits)];
    }
    const std::int16_t words[2] = {word(i), word(q)};
    for (unsigned c = 0; c < channels; ++c) {
      const auto value = static_cast<std::uint16_t>(words[parities[c]]);
      *out++ = static_cast<unsigned char>(value & 0xff);  // little-endian words
      *out++ = static_cast<unsigned char>(value >> 8);
    }
  }
  state_ = state;
  position_ = position;
}

}  // namespace iiosim
