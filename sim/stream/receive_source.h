// SPDX-License-Identifier: GPL-2.0-or-later
// What the simulated receiver hears: by default the low noise of a
// receiver with no signal; with IIOSIM_RX a SigMF recording played in a
// loop, delayed, with noise at a given SNR and a carrier offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/playback_option.h"

namespace iiosim {

struct recording {
  playback_options options;
  std::vector<std::int16_t> iq;  // I, Q interleaved, scaled to the 12-bit ADC
  double power = 0;              // mean |x|^2 of the scaled samples
  bool has_meta = false;         // PREFIX.sigmf-meta was there
  std::optional<double> sample_rate_hz;  // what the metadata gives
  std::optional<double> frequency_hz;    // where it was tuned, when the metadata says
};

// Where the receiver is tuned, for a recording that says where it was.
struct receiver_tuning {
  std::int64_t lo_hz = 0;
  double bandwidth_hz = 0;
};

// Reads PREFIX.sigmf-meta when there is one (SigMF metadata of ci16_le
// samples) and PREFIX.sigmf-data (a regular file, a whole number of
// samples, at least one); nullptr and an error text otherwise.
std::shared_ptr<const recording> load_recording(const playback_options& options, std::string& error);

// What the user should know before the recording plays at the receiver's
// rate: no metadata, or another sample rate in it. Empty when nothing.
std::string playback_warning(const recording& source, std::int64_t receiver_rate_hz);

// The 12-bit ADC range.
constexpr int kAdcMin = -2048, kAdcMax = 2047;
// Standard deviation of the noise with no signal, in ADC steps.
constexpr double kQuietNoiseSteps = 2.0;

class receive_stream {
 public:
  void start(std::uint64_t seed) {
    state_ = seed;
    position_ = 0;
  }
  // The next fill starts `position` samples into the stream: a receiver
  // that overflowed skips what it lost.
  void seek(std::uint64_t position) { position_ = position; }
  // Fills `samples` samples of the scan channels in `mask` (I at even,
  // Q at odd indices, each a 16-bit word, in index order). Without a
  // recording, `heard` (I, Q interleaved, ADC steps; may be null) is
  // what reaches the antenna, under the receiver's noise. With `tuning`,
  // a recording whose metadata gives its rate is resampled to `rate_hz`,
  // and one that gives its centre frequency is heard shifted by the
  // receiver's LO offset, and only in the receiver's band.
  void fill(std::byte* block, std::size_t samples, unsigned mask, const recording* source, std::int64_t rate_hz,
            const double* heard = nullptr, const receiver_tuning* tuning = nullptr);

 private:
  std::uint64_t state_ = 1;
  std::uint64_t position_ = 0;  // samples received so far
};

}  // namespace iiosim
