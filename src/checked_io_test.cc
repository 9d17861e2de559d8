// SPDX-License-Identifier: GPL-2.0-or-later
#include "checked_io.h"

#include <gtest/gtest.h>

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

}  // namespace
