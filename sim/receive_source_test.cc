// SPDX-License-Identifier: GPL-2.0-or-later
// What the receiver hears: the playback setting and the samples made of a
// recording (delay, scaling to the ADC, loop, noise at an SNR, offset).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "process.h"
#include "receive_source.h"

namespace iiosim {
namespace {

// Checks the playback setting's parser, then writes small recordings into a temporary directory,
// loads them and compares the samples a receive stream makes of them. The helpers ramp and
// received carry the middle steps: one writes and loads a known file, the other starts a fresh
// stream and fills a buffer from it. Errors are expected to start with the setting's name.
TEST(Playback, SettingParsesOrSaysWhatIsWrong) {
  std::string error;
  const auto full = parse_playback("/tmp/tx,delay=100,snr=20.5,offset=-1500", error);
  ASSERT_TRUE(full.has_value()) << error;
  EXPECT_EQ(full->prefix, "/tmp/tx");
  EXPECT_EQ(full->delay_samples, 100u);
  EXPECT_DOUBLE_EQ(*full->snr_db, 20.5);
  EXPECT_DOUBLE_EQ(full->offset_hz, -1500);
  const auto plain = parse_playback("tx", error);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->snr_db.has_value());
  // In order: no prefix, a negative delay, an SNR that is no number, an unknown key, and a key
  // without '='.
  for (const char* bad : {",delay=1", "tx,delay=-1", "tx,snr=loud", "tx,gain=3", "tx,delay"}) {
    error.clear();
    EXPECT_FALSE(parse_playback(bad, error).has_value()) << bad;
    EXPECT_EQ(error.rfind("IIOSIM_RX: ", 0), 0u) << bad;
  }
}

// A recording of `samples` I/Q pairs, I = 16 * n, Q = -16 * n.
std::shared_ptr<const recording> ramp(const temp_dir& dir, int samples, playback_options options) {
  std::string bytes;
  for (int n = 0; n < samples; ++n)
    for (int v : {16 * n, -16 * n}) {
      // Low byte first, so -16 is written as f0 ff.
      bytes += static_cast<char>(v & 0xff);
      bytes += static_cast<char>((v >> 8) & 0xff);
    }
  write_file(dir / "rec.sigmf-data", bytes);
  options.prefix = dir / "rec";
  std::string error;
  auto rec = load_recording(options, error);
  // An ASSERT cannot be used in a function that returns a value, so a failed load is reported here
  // and the null pointer still returned.
  EXPECT_NE(rec, nullptr) << error;
  return rec;
}

std::vector<std::int16_t> received(const recording* rec, size_t samples, std::int64_t rate = 1000) {
  receive_stream stream;
  stream.start(1);
  std::vector<std::int16_t> words(samples * 2);
  stream.fill(reinterpret_cast<std::byte*>(words.data()), samples, 0b11, rec, rate);
  return words;
}

TEST(Playback, RecordingIsDelayedScaledAndLooped) {
  temp_dir dir;
  playback_options options;
  options.delay_samples = 3;
  const auto rec = ramp(dir, 5, options);
  const std::vector<std::int16_t> words = received(rec.get(), 10);
  // Three silent pairs for the delay, the five recorded pairs divided by 16, then the recording
  // from its start again: the delay is not repeated in the loop.
  EXPECT_EQ(words, (std::vector<std::int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 0, 0, 1, -1}));
}

TEST(Playback, NoiseMeetsTheAskedSnrAndTheOffsetTurnsThePhase) {
  temp_dir dir;
  playback_options options;
  options.snr_db = 10;
  // A constant carrier, I = 800, Q = 0 after scaling: room for the noise
  // inside the ADC's range.
  std::string bytes;
  // 0x3200 is 12800, which becomes 800 after the division by 16. The explicit length is needed
  // because the bytes begin with a zero.
  for (int n = 0; n < 8; ++n) bytes += std::string("\x00\x32\x00\x00", 4);
  write_file(dir / "dc.sigmf-data", bytes);
  options.prefix = dir / "dc";
  std::string error;
  auto noisy = load_recording(options, error);
  ASSERT_NE(noisy, nullptr) << error;
  const std::vector<std::int16_t> words = received(noisy.get(), 20000);
  double noise = 0;
  for (size_t k = 0; k < words.size(); k += 2)
    noise += std::pow(words[k] - 800.0, 2) + std::pow(static_cast<double>(words[k + 1]), 2);
  // Mean noise power per I/Q pair, both parts together: 10 dB below 800 * 800 is about 64000.
  noise /= static_cast<double>(words.size() / 2);
  EXPECT_NEAR(10 * std::log10(800.0 * 800.0 / noise), 10.0, 0.2);

  // Without noise the turned samples can be compared exactly.
  options.snr_db.reset();
  options.offset_hz = 250;  // a quarter turn per sample at 1000 Hz
  auto turned = load_recording(options, error);
  EXPECT_EQ(received(turned.get(), 3), (std::vector<std::int16_t>{800, 0, 0, 800, -800, 0}));
}

TEST(Playback, UnusableRecordingsAreRefused) {
  temp_dir dir;
  // Three bytes do not make a whole I/Q pair, which takes four; "absent" is never written.
  write_file(dir / "odd.sigmf-data", "abc");
  write_file(dir / "empty.sigmf-data", "");
  for (const char* prefix : {"odd", "empty", "absent"}) {
    playback_options options;
    options.prefix = dir / prefix;
    std::string error;
    EXPECT_EQ(load_recording(options, error), nullptr) << prefix;
    EXPECT_EQ(error.rfind("IIOSIM_RX: ", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace iiosim
