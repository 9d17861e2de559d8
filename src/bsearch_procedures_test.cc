// SPDX-License-Identifier: GPL-2.0-or-later
#include "bsearch_procedures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sorted in byte order: upper case before lower case.
keyword_t table[] = {{"BW", 1}, {"Fc", 2}, {"Fsa", 3}, {"len", 4}, {"path", 5}};
dictionary_t params = {table, 5};

struct Lookup {
  const char* text;
  uint8_t code;
  int index;  // entry that found_key points at, or -1
};

// The misses cover wrong case, blanks or a newline around a keyword, a prefix ("Fs"), an extension
// ("Fsaa"), the empty string, and texts sorting before the first and after the last entry.
TEST(GetKey, LooksUpWholeTextByteForByte) {
  const Lookup cases[] = {
      {"BW", 1, 0},   {"Fc", 2, 1},  {"Fsa", 3, 2}, {"len", 4, 3}, {"path", 5, 4},
      {"fc", 0, -1},  {"FC", 0, -1}, {"Fc ", 0, -1}, {" Fc", 0, -1}, {"Fc\n", 0, -1},
      {"Fs", 0, -1},  {"Fsaa", 0, -1}, {"", 0, -1},  {"A", 0, -1},  {"zz", 0, -1},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.text);
    // No entry has this code, so a miss passes only if get_key itself writes the 0.
    uint8_t key = 99;
    get_key(&params, c.text, &key);
    EXPECT_EQ(key, c.code);
    // Compares pointers, not characters: the probe holds the caller's pointer, not a copy.
    EXPECT_EQ(key0.word, c.text);
    if (c.index < 0)
      EXPECT_EQ(found_key, nullptr);
    else
      EXPECT_EQ(found_key, &table[c.index]);
  }
}

TEST(GetKey, EmptyTableYieldsZero) {
  // The array holds "BW", so only the size of 0 makes this lookup miss.
  dictionary_t with_array = {table, 0};
  dictionary_t without_array = {nullptr, 0};
  for (dictionary_t* dic : {&with_array, &without_array}) {
    uint8_t key = 99;
    get_key(dic, "BW", &key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(found_key, nullptr);
  }
}

// Every entry of a full 255-entry table is found; the size field is 8 bits.
TEST(GetKey, FindsEveryEntryOfLargestTable) {
  std::vector<std::string> words;
  // Runs from "kAa" to "kJu" (254 / 26 = 9, 254 % 26 = 20), already in the strcmp order bsearch
  // needs.
  for (int i = 0; i < 255; ++i) words.push_back("k" + std::string(1, char('A' + i / 26)) +
                                                std::string(1, char('a' + i % 26)));
  std::vector<keyword_t> entries;
  // Codes 1 to 255 avoid the 0 of a miss. Entries borrow the strings' buffers, so words must not
  // change from here on.
  for (int i = 0; i < 255; ++i) entries.push_back({words[i].c_str(), uint8_t(i + 1)});
  dictionary_t big = {entries.data(), 255};
  for (int i = 0; i < 255; ++i) {
    uint8_t key = 0;
    get_key(&big, words[i].c_str(), &key);
    ASSERT_EQ(key, i + 1) << words[i];
  }
}

TEST(KeywordCompare, OrdersLikeStrcmp) {
  // a and d differ only in code, which the comparison ignores.
  keyword_t a = {"Fc", 0}, b = {"Fsa", 0}, c = {"fc", 0}, d = {"Fc", 7};
  EXPECT_LT(keyword_compare(&a, &b), 0);
  EXPECT_GT(keyword_compare(&c, &b), 0);
  EXPECT_EQ(keyword_compare(&a, &d), 0);
}

}  // namespace
