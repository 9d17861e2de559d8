// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_procedures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// Gives each test its own temporary directory, removed with its contents afterwards, so file names
// such as "f0" can recur in different tests.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string; after
    // the call it holds the real directory name.
    std::string pattern = ::testing::TempDir() + "file_procedures_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    // Binary mode keeps "\r\n" and NUL bytes as given. The temporary stream closes at the end of
    // its statement, so the content is in the file before the path is returned.
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

// In a death test child: the captured stream (fd 2) gets only what the
// code under test writes to standard output.
void capture_stdout_only() {
  // Text still buffered from before the redirection would otherwise come out in the captured
  // stream and break the patterns' leading ^.
  std::fflush(stdout);
  std::fflush(stderr);
  // The original fd 2 has to be duplicated before it is replaced: standard output is then pointed
  // at the duplicate, and standard error goes to /dev/null.
  int captured = dup(STDERR_FILENO);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(captured, STDOUT_FILENO);
  dup2(null_fd, STDERR_FILENO);
}

// ---- count_lines / count_nl ----

struct CountCase {
  std::string content;
  size_t lines_min0;
  // A minimum of 1 drops empty lines: "a\n\nb\n" has three lines but only two with text.
  size_t lines_min1;
  size_t nl;
};

using CounterTest = FileTest;

TEST_F(CounterTest, CountsLines) {
  const CountCase cases[] = {
      {"", 0, 0, 0},
      {"a", 1, 1, 1},
      {"a\n", 1, 1, 1},
      {"a\nb", 2, 2, 2},
      {"a\nb\n", 2, 2, 2},
      {"\n", 1, 0, 1},
      {"a\n\nb\n", 3, 2, 3},
      {"\n\n", 2, 0, 2},
      {" \n\r\n", 2, 2, 2},  // a blank or a carriage return is a line's text
  };
  int n = 0;
  for (const CountCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.content));
    std::string path = write("f" + std::to_string(n++), c.content);
    EXPECT_EQ(count_lines(path.c_str(), 0), c.lines_min0);
    EXPECT_EQ(count_lines(path.c_str(), 1), c.lines_min1);
    EXPECT_EQ(count_nl(path.c_str()), c.nl);
  }
}

TEST_F(CounterTest, MinimumLengthCountsBytesBeforeNewline) {
  // The lengths are 3, 2, 4 and 3, so a minimum of 3 accepts all but "ab", and 4 accepts only
  // "abcd". The last line counts although no newline ends it.
  std::string path = write("lens", "abc\nab\nabcd\nabc");
  EXPECT_EQ(count_lines(path.c_str(), 3), 3u);
  EXPECT_EQ(count_lines(path.c_str(), 4), 1u);
  EXPECT_EQ(count_lines(path.c_str(), 5), 0u);
}

TEST_F(CounterTest, MegabyteLineCountsAsOne) {
  const size_t mega = 1u << 20;
  std::string path = write("long", std::string(mega, 'x') + "\nb\n");
  // The long line meets this minimum exactly and misses the next one by a single byte; "b" is too
  // short for both.
  EXPECT_EQ(count_lines(path.c_str(), mega), 1u);
  EXPECT_EQ(count_lines(path.c_str(), mega + 1), 0u);
  EXPECT_EQ(count_nl(path.c_str()), 2u);
}

TEST(CounterDeathTest, MissingPathOrFileEndsRun) {
  // The comma operator redirects the streams first and then makes the call, all inside the child,
  // so the parent's descriptors stay as they were.
  EXPECT_EXIT((capture_stdout_only(), count_lines(nullptr, 1)), ::testing::ExitedWithCode(200),
              "^ \\(!\\) No path\\.\n\n \\(/\\) SHUTDOWN\n");
  EXPECT_EXIT((capture_stdout_only(), count_lines("no_such_dir/paths.txt", 1)),
              ::testing::ExitedWithCode(200),
              "^ \\(!\\) Could not open file \"no_such_dir/paths\\.txt\"\n\n \\(/\\) SHUTDOWN\n");
  EXPECT_EXIT((capture_stdout_only(), count_nl(nullptr)), ::testing::ExitedWithCode(201),
              "^ \\(!\\) No path\\.\n\n \\(/\\) SHUTDOWN\n");
  EXPECT_EXIT((capture_stdout_only(), count_nl("no_such_dir/seq1.txt")),
              ::testing::ExitedWithCode(201),
              "^ \\(!\\) Could not open file \"no_such_dir/seq1\\.txt\"\n\n \\(/\\) SHUTDOWN\n");
}

// ---- read_config ----

keyword_t table[] = {{"BW", 1}, {"Fc", 2}, {"Fsa", 3}};
// The words stand in byte order, "Fc" before "Fsa" because c sorts before s, and 3 is the number
// of entries.
dictionary_t params = {table, 3};

using Calls = std::vector<std::pair<int, std::string>>;
// A config_action carries no context pointer, so the actions record into this global; each test
// clears it before reading.
Calls calls;

// Building a std::string copies the text up to its first NUL, so the record does not depend on the
// line buffer afterwards.
void record(uint8_t key, char* line) { calls.emplace_back(key, line); }

struct ConfigCase {
  const char* name;
  // A std::string with an explicit length can hold the NUL case, whose literal needs the s suffix
  // to keep the bytes after \0.
  std::string content;
  Calls expected;
};

using ReadConfigTest = FileTest;

TEST_F(ReadConfigTest, HandsRawValueLineOfEachKey) {
  // A matched key consumes the following line as its value, even if that line is itself a key: in
  // "Fc\nFsa\n3 MHz\n", "Fsa\n" goes to code 2 and "3 MHz" is then looked up as a key and ignored.
  // An unmatched line consumes only itself.
  const ConfigCase cases[] = {
      {"empty file", "", {}},
      {"key and value", "Fc\n2.4 GHz\n", {{2, "2.4 GHz\n"}}},
      {"value without final newline", "Fc\n2.4 GHz", {{2, "2.4 GHz"}}},
      {"key on the last line", "Fc\n", {}},
      {"key on the unterminated last line", "Fsa\n3 MHz\nFc", {{3, "3 MHz\n"}}},
      {"key followed by a key", "Fc\nFsa\n3 MHz\n", {{2, "Fsa\n"}}},
      {"trailing blank on the key", "Fc \n1 GHz\nFsa\n3 MHz\n", {{3, "3 MHz\n"}}},
      {"not a keyword, next line looked up", "fc\nFsa\n3 MHz\n", {{3, "3 MHz\n"}}},
      {"leading blank on the key", " Fc\n1 GHz\n", {}},
      {"blank value line", "Fc\n\nFsa\n3 MHz\n", {{2, "\n"}, {3, "3 MHz\n"}}},
      {"blanks in the value kept", "BW\n \t5 MHz \r\n", {{1, " \t5 MHz \r\n"}}},
      {"CRLF configures nothing", "Fc\r\n2.4 GHz\r\nFsa\r\n3 MHz\r\n", {}},
      {"key given twice", "Fc\n1 GHz\nFc\n2 GHz\n", {{2, "1 GHz\n"}, {2, "2 GHz\n"}}},
      {"notes and blank lines between pairs",
       "carrier and rate\nFc\n2.4 GHz\n\nFsa\n3 MHz\n",
       {{2, "2.4 GHz\n"}, {3, "3 MHz\n"}}},
      {"NUL inside a key line", "Fc\0x\n1 GHz\n"s, {}},
  };
  int n = 0;
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write("c" + std::to_string(n++), c.content);
    calls.clear();
    read_config(path.c_str(), &params, record);
    EXPECT_EQ(calls, c.expected);
  }
}

TEST_F(ReadConfigTest, ReadsMegabyteValueLineWhole) {
  std::string value(1u << 20, '7');
  std::string path = write("long.conf", "Fc\n" + value + "\nFsa\n3 MHz\n");
  calls.clear();
  read_config(path.c_str(), &params, record);
  // The second pair shows that reading resumes at the right line after the long value.
  EXPECT_EQ(calls, (Calls{{2, value + "\n"}, {3, "3 MHz\n"}}));
}

// The action may cut the line it gets; reading goes on unaffected.
void cut_and_record(uint8_t key, char* line) {
  line[0] = '\0';
  calls.emplace_back(key, "");
}

TEST_F(ReadConfigTest, ActionMayChangeTheLine) {
  // The first "Fsa" is the value of "Fc" and gets cut; the second is read as a key, giving codes 2
  // and 3.
  std::string path = write("cut.conf", "Fc\nFsa\nFsa\n3 MHz\n");
  calls.clear();
  read_config(path.c_str(), &params, cut_and_record);
  EXPECT_EQ(calls, (Calls{{2, ""}, {3, ""}}));
}

TEST(ReadConfigDeathTest, MissingFileEndsRunWithStatusOne) {
  // No redirection here: the message is expected on standard error itself.
  EXPECT_EXIT(read_config("no_such_dir/tx.conf", &params, record), ::testing::ExitedWithCode(1),
              "^ \\(!\\) Error getting pointer: opening config file \\[no_such_dir/tx\\.conf\\]\n");
}

}  // namespace
