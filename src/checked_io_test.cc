// SPDX-License-Identifier: GPL-2.0-or-later
#include "checked_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "memory_limit_test_support.h"
#include "process.h"

namespace {

TEST(ReadLineDeathTest, LineTooLongForMemoryIsAReadError) {
  // getline reports the failed allocation without the stream's error flag;
  // it must not pass for the end of the file.
  constexpr size_t headroom = 4 << 20;
  if (!memory_limit_holds(headroom)) GTEST_SKIP() << "no address-space limit here";
  temp_dir dir;
  const std::string path = dir / "conf";
  write_file(path, "Fc\n" + std::string(4 * headroom, '1') + "\nFsa\n3 MHz\n");
  EXPECT_EXIT(
      {
        FILE* file = open_input(path.c_str());
        char* line = nullptr;
        size_t capacity = 0;
        limit_memory(headroom);
        while (read_line(&line, &capacity, file, "conf") != -1) {
        }
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Error reading \"conf\": Cannot allocate memory");
}

TEST(ReadLine, EndOfFileIsAnEnd) {
  temp_dir dir;
  write_file(dir / "two", "a\nb");
  FILE* file = open_input((dir / "two").c_str());
  ASSERT_NE(file, nullptr);
  char* line = nullptr;
  size_t capacity = 0;
  int lines = 0;
  while (read_line(&line, &capacity, file, "two") != -1) ++lines;
  EXPECT_EQ(lines, 2);
  std::free(line);
  std::fclose(file);
}

// The result file is cut to the new lines on the inode it had: a hard link,
// a descriptor held open by a reader and the file's mode see the new
// bytes only, with nothing of a longer old file after them. What is not a
// regular file is written as it is.
TEST(OpenOutput, CutsTheOldFileOnItsInode) {
  temp_dir dir;
  const std::string path = dir / "out.txt";
  write_file(path, std::string(300000, 'o') + "\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(link(path.c_str(), (dir / "link").c_str()), 0);
  const int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  struct stat before;
  ASSERT_EQ(fstat(reader, &before), 0);

  FILE* out = open_output(path.c_str());
  struct stat cut;
  ASSERT_EQ(fstat(reader, &cut), 0);
  EXPECT_EQ(cut.st_size, 0);  // cut before anything is written
  std::fputs("new\n", out);
  close_output(out, "out.txt");

  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(read_file(dir / "link"), "new\n");
  char seen[16] = {};
  EXPECT_EQ(pread(reader, seen, sizeof seen, 0), 4);
  EXPECT_STREQ(seen, "new\n");
  close(reader);

  // A new file, and one that is no regular file.
  out = open_output((dir / "fresh").c_str());
  close_output(out, "fresh");
  EXPECT_EQ(read_file(dir / "fresh"), "");
  ASSERT_EQ(symlink("/dev/null", (dir / "null").c_str()), 0);
  out = open_output((dir / "null").c_str());
  std::fputs("gone\n", out);
  close_output(out, "null");
}

}  // namespace
