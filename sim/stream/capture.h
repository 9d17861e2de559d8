// SPDX-License-Identifier: GPL-2.0-or-later
// Recording of the pushed transmit samples (IIOSIM_CAPTURE) as a SigMF
// recording: PREFIX.sigmf-data holds the 16-bit words as the program wrote
// them, PREFIX.sigmf-meta describes one capture per recorded push.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace iiosim {

// One complex 16-bit sample: I and Q words.
constexpr std::uint64_t kCaptureSampleBytes = 4;

struct capture_segment {
  std::uint64_t sample_start;
  std::int64_t frequency_hz;
  bool cyclic;
};

class capture_recorder {
 public:
  // Starts both files afresh; nullptr and an error text when it cannot.
  static std::shared_ptr<capture_recorder> open(const std::string& prefix, std::string& error);
  capture_recorder(std::string prefix, int data_fd) : prefix_(std::move(prefix)), data_fd_(data_fd) {}
  ~capture_recorder();
  capture_recorder(const capture_recorder&) = delete;
  capture_recorder& operator=(const capture_recorder&) = delete;

  // Appends `zero_bytes` of silence (what went out while the transmitter
  // ran dry), then the push, as far as they fit under `max_samples`, and
  // rewrites the metadata; the push's capture starts with the silence.
  // Returns an error text, empty on success (a full recording is not an
  // error). A push that cannot be recorded whole, data and metadata, is
  // taken back out of the data file and ends the recording, so the two
  // always agree; only that first failure returns an error. Contexts in
  // several threads may record into one recorder.
  std::string record(const void* data, std::uint64_t bytes, std::int64_t sample_rate_hz,
                     std::int64_t frequency_hz, bool cyclic, std::uint64_t max_samples,
                     std::uint64_t zero_bytes = 0);

 private:
  std::string write_meta() const;

  std::mutex mutex_;  // one push at a time: its data, then its metadata
  std::string prefix_;
  int data_fd_;
  bool stopped_ = false;
  std::uint64_t recorded_bytes_ = 0;
  std::int64_t sample_rate_hz_ = 0;
  std::vector<capture_segment> segments_;
};

std::string sigmf_meta_text(std::int64_t sample_rate_hz, const std::vector<capture_segment>& segments);

}  // namespace iiosim
