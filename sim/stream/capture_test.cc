// SPDX-License-Identifier: GPL-2.0-or-later
// The capture writes only regular files: a FIFO or link named there is
// refused with a message and never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process.h"
#include "stream/capture.h"

namespace iiosim {
namespace {

TEST(SafeFiles, CaptureRefusesWhatIsNoRegularFile) {
  temp_dir dir;
  const std::string victim = dir / "victim";
  write_file(victim, "keep me\n");
  ASSERT_EQ(symlink(victim.c_str(), (dir / "linked.sigmf-data").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.sigmf-data").c_str(), 0600), 0);
  for (const char* prefix : {"linked", "fifo"}) {
    std::string error;
    EXPECT_EQ(capture_recorder::open(dir / prefix, error), nullptr) << prefix;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  ASSERT_EQ(symlink(victim.c_str(), (dir / "meta.sigmf-meta").c_str()), 0);
  std::string error;
  EXPECT_EQ(capture_recorder::open(dir / "meta", error), nullptr);
  EXPECT_EQ(read_file(victim), "keep me\n");
}

// Zeros that went out while the transmitter ran dry come before the push
// in its capture, and count towards the limit like samples.
TEST(Capture, SilenceBeforeAPushIsRecordedAsZerosUpToTheLimit) {
  struct silence_case {
    std::uint64_t zero_samples, max_samples;
    std::string data;  // what the file holds: 'z' a zero sample, 'p' a pushed one
  };
  const silence_case cases[] = {
      {0, 100, "pp"},
      {3, 100, "zzzpp"},
      {3, 4, "zzzp"},
      {5, 4, "zzzz"},  // the silence alone reaches the limit
  };
  for (const silence_case& c : cases) {
    temp_dir dir;
    std::string error;
    auto recorder = capture_recorder::open(dir / "tx", error);
    ASSERT_NE(recorder, nullptr) << error;
    const std::string pushed(2 * kCaptureSampleBytes, '\x7f');
    EXPECT_EQ(recorder->record(pushed.data(), pushed.size(), 1000000, 2400000000, false, c.max_samples,
                               c.zero_samples * kCaptureSampleBytes), "");
    std::string expected;
    for (char kind : c.data) expected += std::string(kCaptureSampleBytes, kind == 'z' ? '\0' : '\x7f');
    EXPECT_EQ(read_file(dir / "tx.sigmf-data"), expected) << c.data;
    // One capture, from the start of the silence.
    EXPECT_NE(read_file(dir / "tx.sigmf-meta").find("{\"core:sample_start\": 0,"), std::string::npos);
  }
}

}  // namespace
}  // namespace iiosim
