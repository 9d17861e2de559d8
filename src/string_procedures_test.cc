// SPDX-License-Identifier: GPL-2.0-or-later
#include "string_procedures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "memory_limit_test_support.h"

namespace {

// Exercises the newline cut and its restoration, then the owned strings built on them. Tests that
// store text begin with a null pointer, because copy_string frees whatever the destination holds,
// and release the result through free_str. The allocation failure is provoked in a death test.
TEST(Strline, CutsAtFirstNewlineAndRevertRestores) {
  char text[] = "Fc\nrest\n";
  char* nl = strline(text);
  ASSERT_EQ(nl, text + 2);
  EXPECT_STREQ(text, "Fc");
  revert_strline(nl);
  EXPECT_EQ(std::string(text, sizeof text - 1), "Fc\nrest\n");
}

TEST(Strline, TextWithoutNewlineIsUnchanged) {
  char text[] = "Fc rest";
  EXPECT_EQ(strline(text), nullptr);
  EXPECT_STREQ(text, "Fc rest");
  // The null from a text without a newline may go straight back in, so callers need no check of
  // their own.
  revert_strline(nullptr);
  char empty[] = "";
  EXPECT_EQ(strline(empty), nullptr);
}

// Only the newline ends the text: a space or carriage return before it is stored, and a lone
// newline gives an empty string, not null.
TEST(SetString, StoresTextBeforeNewlineAndKeepsInput) {
  const struct {
    const char* input;
    const char* stored;
  } cases[] = {
      {"seq/a.txt\n", "seq/a.txt"},
      {"seq/a.txt \n", "seq/a.txt "},
      {"seq/a.txt\r\n", "seq/a.txt\r"},
      {"seq/a.txt", "seq/a.txt"},
      {"\n", ""},
      {"a\nb\n", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string input = c.input;
    char* stored = nullptr;
    // The input must be writable, since set_string puts a terminator over the newline while it
    // copies.
    set_string(input.data(), &stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, c.stored);
    EXPECT_EQ(input, c.input);
    free_str(&stored);
  }
}

// The leak checker of the sanitizer build catches an old copy left behind.
TEST(SetString, ReplacesPreviousString) {
  char* stored = nullptr;
  char first[] = "first\n";
  char second[] = "second\n";
  set_string(first, &stored);
  set_string(second, &stored);
  EXPECT_STREQ(stored, "second");
  free_str(&stored);
  EXPECT_EQ(stored, nullptr);
}

TEST(CopyString, CopiesWholeTextIntoOwnBlock) {
  char* stored = nullptr;
  std::string source = "a\nb";
  copy_string(source.c_str(), &stored);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, source.c_str());
  EXPECT_STREQ(stored, "a\nb");
  // An empty source still gets a block of one byte for its terminator.
  copy_string("", &stored);
  EXPECT_STREQ(stored, "");
  free_str(&stored);
}

// Copying a string onto itself must not read the released block.
TEST(CopyString, SourceMayBeTheHeldString) {
  char* stored = nullptr;
  copy_string("same", &stored);
  copy_string(stored, &stored);
  EXPECT_STREQ(stored, "same");
  free_str(&stored);
}

TEST(CopyStringDeathTest, FailedAllocationEndsTheRun) {
  // A path too long for the memory left must not fall back to the default.
  constexpr size_t headroom = 4 << 20;
  if (!memory_limit_holds(headroom)) GTEST_SKIP() << "no address-space limit here";
  // The 16 MiB path is built before the limit applies; copying it then needs four times the 4 MiB
  // headroom.
  const std::string path(4 * headroom, 'p');
  char* dest = nullptr;
  // EXPECT_EXIT runs the statement in a child process, so neither the limit nor the exit reaches
  // the test runner.
  EXPECT_EXIT(
      {
        limit_memory(headroom);
        copy_string(path.c_str(), &dest);
      },
      testing::ExitedWithCode(1), "Error getting pointer: malloc \\[char\\[\\]\\]");
}

TEST(FreeStr, NullStaysNull) {
  char* none = nullptr;
  free_str(&none);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
