// SPDX-License-Identifier: GPL-2.0-or-later
// The state file touches only regular files: a device node, FIFO or
// link named there is refused with a message, a planted link beside it is
// never followed, and an endless stream is not read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/safe_files.h"
#include "host/state_file.h"
#include "process.h"

namespace iiosim {
namespace {

TEST(SafeFiles, StateOnlyFromAndIntoRegularFiles) {
  temp_dir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir / "link";
  write_file(dir / "target", "ad9361-phy/voltage0/out/rf_port_select=B\n");
  ASSERT_EQ(symlink((dir / "target").c_str(), link.c_str()), 0);
  // Each is refused at once: no wait on the FIFO, no endless read.
  for (const std::string& path : {fifo, link, std::string("/dev/zero"), std::string("/dev/null"), dir.path}) {
    SCOPED_TRACE(path);
    EXPECT_NE(load_state(path).problem, "");
    EXPECT_EQ(state_text(load_state(path).values), state_text(board_values{}));
    EXPECT_NE(save_state(path, board_values{}), "");
  }
  EXPECT_EQ(read_file(dir / "target"), "ad9361-phy/voltage0/out/rf_port_select=B\n");
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(SafeFiles, ReplacementNeverFollowsALinkPlantedBesideTheTarget) {
  temp_dir dir;
  const std::string victim = dir / "victim";
  write_file(victim, "keep me\n");
  // Every name the old scheme could have used, and a few more, as links.
  for (const std::string& name : {"state.tmp." + std::to_string(getpid()), std::string(".state.tmp"),
                                 std::string("state.tmp")})
    ASSERT_EQ(symlink(victim.c_str(), (dir / name).c_str()), 0);
  ASSERT_EQ(save_state(dir / "state", board_values{}), "");
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_EQ(read_file(dir / "state"), state_text(board_values{}));
  struct stat info {};
  ASSERT_EQ(stat((dir / "state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~static_cast<unsigned>(umask(022)));
  umask(022);
  // Only the links, the victim and the state: no temporary file left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator{}), 5);
}

}  // namespace
}  // namespace iiosim
