// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/capture.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "host/safe_files.h"
#include "host/shared_files.h"

namespace iiosim {

// The data file holds the words in memory order, which must be little-endian.
static_assert(std::endian::native == std::endian::little, "ci16_le capture needs a little-endian host");

std::shared_ptr<capture_recorder> capture_recorder::open(const std::string& prefix, std::string& error) {
  return shared_file<capture_recorder>(prefix, [&]() -> std::shared_ptr<capture_recorder> {
    const std::string data_path = prefix + ".sigmf-data";
    std::string problem;
    const int fd = open_regular_for_writing(data_path, problem);
    if (fd < 0) {
      error = "IIOSIM_CAPTURE: cannot open \"" + data_path + "\": " + problem;
      return nullptr;
    }
    auto recorder = std::make_shared<capture_recorder>(prefix, fd);
    error = recorder->write_meta();
    if (!error.empty()) return nullptr;
    return recorder;
  });
}

capture_recorder::~capture_recorder() { close(data_fd_); }

std::string capture_recorder::record(const void* data, std::uint64_t bytes, std::int64_t sample_rate_hz,
                                     std::int64_t frequency_hz, bool cyclic, std::uint64_t max_samples,
                                     std::uint64_t zero_bytes) {
  const std::uint64_t limit =
      max_samples > UINT64_MAX / kCaptureSampleBytes ? UINT64_MAX : max_samples * kCaptureSampleBytes;
  std::lock_guard lock(mutex_);
  if (stopped_ || recorded_bytes_ >= limit || bytes == 0) return {};
  // The silence is the file's hole before the data (it reads as zeros),
  // or its extension when the silence alone reaches the limit.
  const std::uint64_t silence = std::min(zero_bytes, limit - recorded_bytes_);
  const std::uint64_t take = std::min(bytes, limit - recorded_bytes_ - silence);
  // One write per push: buffers run to millions of samples.
  std::string error;
  const bool written =
      take > 0 ? write_all_at(data_fd_, data, static_cast<size_t>(take), recorded_bytes_ + silence)
               : ::ftruncate(data_fd_, static_cast<off_t>(recorded_bytes_ + silence)) == 0;
  if (!written) {
    error = "IIOSIM_CAPTURE: cannot write \"" + prefix_ + ".sigmf-data\": " + std::strerror(errno);
  } else {
    const std::int64_t earlier_rate = sample_rate_hz_;
    segments_.push_back({recorded_bytes_ / kCaptureSampleBytes, frequency_hz, cyclic});
    sample_rate_hz_ = sample_rate_hz;
    // Out of memory while building the metadata: the push was not
    // recorded, so neither its segment nor its data may stay behind.
    const auto take_back = [&] {
      segments_.pop_back();
      sample_rate_hz_ = earlier_rate;
    };
    try {
      error = write_meta();
    } catch (...) {
      take_back();
      if (::ftruncate(data_fd_, static_cast<off_t>(recorded_bytes_)) != 0) stopped_ = true;
      throw;
    }
    if (error.empty()) {
      recorded_bytes_ += silence + take;
      return {};
    }
    take_back();
  }
  // The metadata on disk describes the pushes before this one: cut the
  // data back to them.
  stopped_ = true;
  if (::ftruncate(data_fd_, static_cast<off_t>(recorded_bytes_)) != 0)
    return error + "; cannot cut the data back to the last whole push: " + std::strerror(errno);
  return error + "; the recording ends at the last whole push (" + std::to_string(recorded_bytes_ / kCaptureSampleBytes) +
         " samples)";
}

std::string capture_recorder::write_meta() const {
  const std::string path = prefix_ + ".sigmf-meta";
  const std::string problem = replace_regular_file(path, sigmf_meta_text(sample_rate_hz_, segments_));
  if (problem.empty()) return {};
  return "IIOSIM_CAPTURE: cannot write " + problem;
}

std::string sigmf_meta_text(std::int64_t sample_rate_hz, const std::vector<capture_segment>& segments) {
  std::string text =
      "{\n"
      "  \"global\": {\n"
      "    \"core:datatype\": \"ci16_le\",\n"
      "    \"core:version\": \"1.2.5\",\n";
  // Known from the first recorded push on.
  if (sample_rate_hz > 0) text += "    \"core:sample_rate\": " + std::to_string(sample_rate_hz) + ",\n";
  text +=
      "    \"core:hw\": \"iiosim simulated AD9361 board, transmit path cf-ad9361-dds-core-lpc\",\n"
      "    \"core:extensions\": [{\"name\": \"iiosim\", \"version\": \"1.0.0\", \"optional\": true}]\n"
      "  },\n"
      "  \"captures\": [";
  for (size_t i = 0; i < segments.size(); ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"core:sample_start\": " + std::to_string(segments[i].sample_start) +
            ", \"core:frequency\": " + std::to_string(segments[i].frequency_hz) +
            ", \"iiosim:cyclic\": " + (segments[i].cyclic ? "true" : "false") + "}";
  }
  text += segments.empty() ? "],\n" : "\n  ],\n";
  text += "  \"annotations\": []\n}\n";
  return text;
}

}  // namespace iiosim
