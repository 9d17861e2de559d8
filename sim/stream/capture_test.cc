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

}  // namespace
}  // namespace iiosim
