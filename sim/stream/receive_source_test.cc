// SPDX-License-Identifier: GPL-2.0-or-later
// What the receiver hears: the playback setting and the samples made of a
// recording (delay, scaling to the ADC, loop, noise at an SNR, offset).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "process.h"
#include "stream/receive_source.h"

namespace iiosim {
namespace {

// Besides a full setting, a bare prefix must parse, and its SNR must then stay unset rather than
// become 0: fill turns an unset SNR into no noise at all, while 0 dB would mean noise as strong as
// the recording.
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
  // An empty prefix, an unknown key and a key without a value are refused, and so are numbers that
  // are well formed but too large in size, such as an offset of 1e307.
  for (const char* bad : {",delay=1", "tx,delay=-1", "tx,snr=loud", "tx,gain=3", "tx,delay",
                          "tx,offset=1e307", "tx,offset=-6000000001", "tx,snr=-400", "tx,snr=1e308"}) {
    // Cleared each round, so that the text left by one bad setting cannot satisfy the check for
    // the next.
    error.clear();
    EXPECT_FALSE(parse_playback(bad, error).has_value()) << bad;
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the variable's name.
    EXPECT_EQ(error.rfind("IIOSIM_RX: ", 0), 0u) << bad;
  }
}

// A recording of `samples` I/Q pairs, I = 16 * n, Q = -16 * n.
std::shared_ptr<const recording> ramp(const temp_dir& dir, int samples, playback_options options) {
  std::string bytes;
  for (int n = 0; n < samples; ++n)
    for (int v : {16 * n, -16 * n}) {
      // Low byte first, as ci16_le asks: -16 goes out as f0, ff.
      bytes += static_cast<char>(v & 0xff);
      bytes += static_cast<char>((v >> 8) & 0xff);
    }
  write_file(dir / "rec.sigmf-data", bytes);
  options.prefix = dir / "rec";
  std::string error;
  auto rec = load_recording(options, error);
  // An ASSERT cannot stand in a function that returns a value, so a failed load is reported here
  // and the null still goes back to the caller.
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
  // Positions 0 to 2 lie before the delay and are silent. Position 3 plays sample 0, which is also
  // zero, position 7 plays sample 4, and position 8 wraps round to sample 0 (5 % 5).
  EXPECT_EQ(words, (std::vector<std::int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, -1, 2, -2, 3, -3, 4, -4, 0, 0, 1, -1}));
}

// A recording that says its rate is resampled to the receiver's; one that
// says where it was tuned is heard shifted by the receiver's LO offset,
// and not at all outside the receiver's band.
TEST(Playback, TunedRecordingIsResampledShiftedAndHeardOnlyInBand) {
  // The LO offset is the receiver's LO less 2.4 GHz. The row without metadata values is heard even
  // at 5000 Hz, because the band is tested only when the recording gives a frequency.
  struct Case {
    const char* what;
    std::optional<double> rate_hz, frequency_hz;
    std::int64_t lo_offset_hz;
    std::vector<std::int16_t> words;  // the first four samples
  } cases[] = {
      {"as recorded", 1000, 2.4e9, 0, {0, 800, 2, 800, 4, 800, 6, 800}},
      {"no metadata values", std::nullopt, std::nullopt, 5000, {0, 800, 2, 800, 4, 800, 6, 800}},
      {"recorded at half the rate", 500, std::nullopt, 0, {0, 800, 1, 800, 2, 800, 3, 800}},
      {"recorded at twice the rate", 2000, std::nullopt, 0, {0, 800, 4, 800, 8, 800, 12, 800}},
      // 250 Hz at 1000 Hz: a quarter turn back per sample.
      {"LO 250 Hz above", 1000, 2.4e9, 250, {0, 800, 800, -2, -4, -800, -800, 6}},
      {"LO outside the band", 1000, 2.4e9, 300, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"LO below, outside", 1000, 2.4e9, -300, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording rec;
    for (int n = 0; n < 64; ++n) rec.iq.insert(rec.iq.end(), {static_cast<std::int16_t>(2 * n), 800});
    rec.has_meta = true;
    rec.sample_rate_hz = c.rate_hz;
    rec.frequency_hz = c.frequency_hz;
    // With a bandwidth of 500 Hz an offset of 250 lies exactly on the edge and is heard (2 x 250
    // <= 500), while 300 gives 600 and is silent.
    const receiver_tuning tuning{2'400'000'000 + c.lo_offset_hz, 500};
    receive_stream stream;
    stream.start(1);
    std::vector<std::int16_t> words(8);
    stream.fill(reinterpret_cast<std::byte*>(words.data()), 4, 0b11, &rec, 1000, nullptr, &tuning);
    EXPECT_EQ(words, c.words);
  }
}

TEST(Playback, NoiseMeetsTheAskedSnrAndTheOffsetTurnsThePhase) {
  temp_dir dir;
  playback_options options;
  options.snr_db = 10;
  // A constant carrier, I = 800, Q = 0 after scaling: room for the noise
  // inside the ADC's range.
  std::string bytes;
  // The length is given because the first byte is NUL and would end the string at once. The first
  // word is 0x3200 = 12800, and 12800 >> 4 = 800.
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
  noise /= static_cast<double>(words.size() / 2);
  EXPECT_NEAR(10 * std::log10(800.0 * 800.0 / noise), 10.0, 0.2);

  // Without an SNR the noise is exactly zero, so the words below can be compared one for one.
  options.snr_db.reset();
  options.offset_hz = 250;  // a quarter turn per sample at 1000 Hz
  // A recording keeps its own copy of the options, so the changed ones need a new load.
  auto turned = load_recording(options, error);
  EXPECT_EQ(received(turned.get(), 3), (std::vector<std::int16_t>{800, 0, 0, 800, -800, 0}));
}

// Three bytes are no whole sample and an empty file holds none. A missing data file is an error
// too, unlike missing metadata, which read_meta lets pass.
TEST(Playback, UnusableRecordingsAreRefused) {
  temp_dir dir;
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

// The metadata beside the samples: what plays, what is refused and why.
TEST(Playback, MetadataDecidesWhetherAndHowARecordingPlays) {
  using namespace std::string_literals;
  const std::string ci16 = R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000}, "captures": []})";
  // Each refusal is matched by a fragment only, so the wording around it may change.
  const struct {
    const char* name;
    std::string meta;         // empty: no metadata file
    const char* refusal;      // part of the error, nullptr: it plays
    double rate;              // what the metadata gives, 0 for none
  } cases[] = {
      {"capture-style", ci16, nullptr, 1000},
      {"no meta", "", nullptr, 0},
      {"no rate, escapes, nesting", " {\"glob\\u0061l\" : {\"core:datatype\":\"ci16\\u005fle\", \"x\": [1, -2.5e3, "
                                     "{\"y\": [true, false, null, \"\\ud83d\\ude00\"]}]}}\n", nullptr, 0},
      {"cf32", R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": 1000}})", "cf32_le samples; only ci16_le", 0},
      {"terminal escape", "{\"global\": {\"core:datatype\": \"\\u001b[2J\"}}", "another type of samples", 0},
      {"no datatype", R"({"global": {"core:sample_rate": 1000}})", "no \"core:datatype\"", 0},
      {"no global", R"({"captures": []})", "no \"global\" object", 0},
      {"global not an object", R"({"global": [1]})", "no \"global\" object", 0},
      {"rate not a number", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": "fast"}})", "not a positive", 0},
      {"negative rate", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": -5}})", "not a positive", 0},
      {"infinite rate", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e400}})", "not a positive", 0},
      {"cut short", R"({"global": {"core:datatype": "ci16_le")", "not JSON", 0},
      {"trailing text", ci16 + " x", "not JSON", 0},
      {"leading zero", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 01}})", "not JSON", 0},
      {"NUL in a string", "{\"global\": {\"core:datatype\": \"ci16\0\"}}"s, "not JSON", 0},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "not JSON: nesting too deep", 0},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, or the row without metadata would find the file of the row
    // before it.
    temp_dir dir;
    // Eight bytes make two whole samples, so the data is valid and a refusal can come only from
    // the metadata.
    write_file(dir / "rec.sigmf-data", std::string(8, '\0'));
    if (!c.meta.empty()) write_file(dir / "rec.sigmf-meta", c.meta);
    playback_options options;
    options.prefix = dir / "rec";
    std::string error;
    const auto rec = load_recording(options, error);
    if (c.refusal != nullptr) {
      EXPECT_EQ(rec, nullptr) << c.name;
      // The path follows the variable's name directly, which is the form for metadata that was
      // read but not accepted; a file that could not be read says "cannot read" first.
      EXPECT_EQ(error.rfind("IIOSIM_RX: \"" + options.prefix + ".sigmf-meta\": ", 0), 0u) << c.name << ": " << error;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
      // A datatype with control characters must not be echoed, or its escape sequence would reach
      // the user's terminal through the message.
      EXPECT_EQ(error.find('\x1b'), std::string::npos) << c.name;
      continue;
    }
    ASSERT_NE(rec, nullptr) << c.name << ": " << error;
    EXPECT_EQ(rec->has_meta, !c.meta.empty()) << c.name;
    EXPECT_EQ(rec->sample_rate_hz.value_or(0), c.rate) << c.name;
  }

  // A metadata file that is no regular file is refused as the data is.
  temp_dir dir;
  write_file(dir / "rec.sigmf-data", std::string(8, '\0'));
  // A file below rec.sigmf-meta makes that name a directory. It must count as unreadable and not
  // as absent, since absent metadata would let the recording play.
  write_file(dir / "rec.sigmf-meta/x", "");
  playback_options options;
  options.prefix = dir / "rec";
  std::string error;
  EXPECT_EQ(load_recording(options, error), nullptr);
  EXPECT_EQ(error.rfind("IIOSIM_RX: cannot read \"" + options.prefix + ".sigmf-meta\"", 0), 0u) << error;
}

// The centre frequency comes from the first capture; one that is no
// frequency refuses the recording.
TEST(Playback, FirstCaptureGivesTheCentreFrequency) {
  // The outer object stays open here; the loop adds the captures and the closing brace.
  const char* const head = R"({"global": {"core:datatype": "ci16_le"}, "captures": )";
  const struct {
    const char* captures;
    bool plays;
    std::optional<double> frequency;
  } cases[] = {
      {R"([{"core:sample_start": 0, "core:frequency": 2450000000}, {"core:frequency": 1e9}])", true, 2.45e9},
      {R"([{"core:sample_start": 0}])", true, std::nullopt},
      {R"([])", true, std::nullopt},
      {R"([{"core:frequency": "2.4 GHz"}])", false, std::nullopt},
      {R"([{"core:frequency": -1}])", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.captures);
    temp_dir dir;
    write_file(dir / "rec.sigmf-data", std::string(8, '\0'));
    write_file(dir / "rec.sigmf-meta", std::string(head) + c.captures + "}");
    playback_options options;
    options.prefix = dir / "rec";
    std::string error;
    const auto rec = load_recording(options, error);
    ASSERT_EQ(rec != nullptr, c.plays) << error;
    // Comparing the optionals keeps "no frequency given" apart from a frequency of 0.
    if (rec) EXPECT_EQ(rec->frequency_hz, c.frequency);
    else EXPECT_NE(error.find("core:frequency"), std::string::npos) << error;
  }
}

// The recording is built in memory, as the warning depends only on its fields. has_meta is looked
// at first, then the rate, if there is one.
TEST(Playback, WarningsNameAMissingMetaOrAnotherRate) {
  recording rec;
  rec.options.prefix = "tx";
  EXPECT_EQ(playback_warning(rec, 1000),
            "IIOSIM_RX: no \"tx.sigmf-meta\": \"tx.sigmf-data\" plays as ci16_le samples at the receiver's rate");
  rec.has_meta = true;
  // Metadata that gives no rate leaves nothing to compare, so there is no warning.
  EXPECT_EQ(playback_warning(rec, 1000), "");
  rec.sample_rate_hz = 1000;
  // Rates less than 0.5 Hz apart count as equal, because the receiver's rate is a whole number of
  // Hz.
  EXPECT_EQ(playback_warning(rec, 1000), "");
  EXPECT_EQ(playback_warning(rec, 30720000),
            "IIOSIM_RX: \"tx.sigmf-meta\" gives a sample rate of 1000 Hz, the receiver runs at 30720000 Hz: the "
            "samples are resampled to the receiver's rate");
}

}  // namespace
}  // namespace iiosim
