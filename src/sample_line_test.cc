// SPDX-License-Identifier: GPL-2.0-or-later
// The fast sample-line scanner against the C library's sscanf("%hd\t%hd").
#include "sample_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <cstdlib>
#include <iterator>
#include <tuple>

namespace {

struct both_results {
  int16_t ours_i, ours_q, libc_i, libc_q;
};

// Both scanners start from the same values, which a field that does not
// scan must keep.
both_results scan_both(const std::string& line) {
  both_results r{0x5555, 0x2aaa, 0x5555, 0x2aaa};
  scan_sample_line(line.c_str(), &r.ours_i, &r.ours_q);
  std::sscanf(line.c_str(), "%hd\t%hd", &r.libc_i, &r.libc_q);
  return r;
}

void expect_same(const std::string& line) {
  const both_results r = scan_both(line);
  std::string shown;
  for (char c : line) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  EXPECT_EQ(r.ours_i, r.libc_i) << "I of «" << shown << "»";
  EXPECT_EQ(r.ours_q, r.libc_q) << "Q of «" << shown << "»";
}

TEST(SampleLine, EveryLineFormScansAsTheCLibraryScansIt) {
  using namespace std::string_literals;
  const std::string lines[] = {
      // ordinary lines, with and without the final newline
      "12\t-34\n", "12\t-34", "0\t0\n", "-2048\t2047\n", "007\t-010\n",
      // blank lines and lone values
      "\n", "", " \t \n", "100\n", "100\t\n", "\t\t5\n",
      // blanks for the tab, CR line ends, other white space
      "12 34\n", "12  \t 34\n", "12\t34\r\n", "12\r\n", "\r\n", "3\r\t4\n", "\v\f 3\t4\n",
      // the second value needs no blank before it
      "3-4\n", "3+4\n",
      // signs
      "+7\t+8\n", "-0\t+0\n", "- 5\t6\n", "+\n", "-\n", "+-5\n", "5\t-\n", "5\t+x\n",
      // fractions and garbage
      "1.5\t2.5\n", "1.5\n", ".5\t1\n", "abc\n", "12abc\t34\n", "12\tabc\n", "x12\t3\n",
      "0x10\t5\n", "1e3\t2\n", "١٢\t3\n",
      // NUL bytes end the line for both
      "1\0\t2\n"s, "12\0002\n"s, "\0\n"s, "12\t\0" "34\n"s,
      // outside the 16-bit range: cut to 16 bits after a saturating long
      "32767\t-32768\n", "32768\t-32769\n", "40000\t-40000\n", "65536\t65537\n",
      "2147483647\t2147483648\n", "-2147483648\t-2147483649\n", "4294967296\t4294967295\n",
      "9223372036854775807\t9223372036854775808\n",
      "-9223372036854775808\t-9223372036854775809\n",
      "99999999999999999999\t-99999999999999999999\n",
      "000000000000000000000000000012\t-00000000000000000000000000000034\n",
      "18446744073709551616\t-18446744073709551617\n",
  };
  for (const std::string& line : lines) expect_same(line);
}

// Random lines over the characters that matter to the scan.
TEST(SampleLine, RandomLinesScanAsTheCLibraryScansThem) {
  const char alphabet[] = {'0', '1', '5', '9', '-', '+', ' ', '\t', '\r', '\n', 'x', '.', '\0'};
  std::mt19937 gen(17);
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (int k = length(gen); k > 0; --k) line += alphabet[pick(gen)];
    expect_same(line);
  }
}

TEST(SampleLine, CountsTheValuesItStores) {
  int16_t i = 0, q = 0;
  EXPECT_EQ(scan_sample_line("\n", &i, &q), 0);
  EXPECT_EQ(scan_sample_line("7 x\n", &i, &q), 1);
  EXPECT_EQ(scan_sample_line("7\t8\n", &i, &q), 2);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(q, 8);
}

// The lines getline gives for `contents`, as far as a scan sees them (up to
// a NUL byte), and the same through read_line.
std::vector<std::string> lines_by(const std::string& contents, bool ours) {
  FILE* f = std::tmpfile();
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::rewind(f);
  std::vector<std::string> got;
  if (ours) {
    line_reader lines = lines_of(f);
    while (char* line = read_line(&lines)) got.emplace_back(line);
    release_lines(&lines);
  } else {
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = getline(&line, &capacity, f)) != -1) {
      std::string s(line, static_cast<size_t>(n));
      if (!s.empty() && s.back() == '\n') s.pop_back();
      got.emplace_back(s.c_str());
    }
    std::free(line);
  }
  std::fclose(f);
  return got;
}

TEST(ReadLine, GivesTheLinesOfGetline) {
  using namespace std::string_literals;
  std::string blocks;  // lines of every length, across many 64 KiB blocks
  for (int n = 0; blocks.size() < 400000; ++n) blocks += std::string(n % 97, 'a' + n % 26) + "\n";
  const std::string cases[] = {
      "", "\n", "\n\n\n", "1\t2", "1\t2\n", "1\t2\n3\t4", "1\t2\r\n\r\n",
      "1\0\t2\n3\t4\n"s, "\0\0\n\0"s,
      std::string(200000, '7') + "\n5\t6\n",   // a line longer than the block
      std::string(65535, ' ') + "\n" + std::string(65536, ' ') + "1",
      blocks, blocks.substr(0, blocks.size() - 1),
  };
  for (const std::string& contents : cases) {
    const auto ours = lines_by(contents, true);
    const auto theirs = lines_by(contents, false);
    EXPECT_EQ(ours.size(), theirs.size()) << contents.size() << " bytes";
    EXPECT_TRUE(ours == theirs) << contents.size() << " bytes";
  }
}

// Plain lines taken in bulk and every other line through read_line and
// scan_sample_line, as the loaders do, against every line taken the plain
// way: the same values for each line and each count of lines wanted, over
// lines of every form and across the reader's blocks.
TEST(ScanPlainLines, GivesTheValuesOfTheLineByLineScan) {
  using namespace std::string_literals;
  const std::string odd[] = {
      "", "x", "+5\t3", " 5\t6", "5 \t6", "5\t 6", "5\t6\r", "5\t6 x", "5\t6\t7", "-\t5", "5\t-",
      "5\t+6", "00000012\t3", "123456\t7", "7\t-123456", "--5\t6", "5\0\t6"s, "5\t6\0"s, "5",
      "5\t", "\t5", "-0\t-0", "99999\t-99999", "40000\t-40000", std::string(70000, '9') + "\t1",
      // tabs out of place, and lines about as long as the bulk scan's window
      "5\t\t6", "\t", "1\t2\t", std::string(63, '1'), std::string(64, '2') + "\t3", "12\t" + std::string(62, '3'),
  };
  std::mt19937 gen(29);
  std::uniform_int_distribution<int> value(-120000, 120000);
  std::uniform_int_distribution<int> digits(0, 5);
  std::uniform_int_distribution<size_t> pick(0, std::size(odd) - 1);
  for (int file = 0; file < 6; ++file) {
    std::string contents;
    size_t lines_in_file = 0;
    while (contents.size() < 300000) {
      if (gen() % 5 == 0) {
        contents += odd[pick(gen)];
      } else {
        // Values of every length, full range and beyond.
        const int divisor[] = {1, 10, 100, 1000, 10000, 100000};
        contents += std::to_string(value(gen) / divisor[digits(gen)]) + "\t" +
                    std::to_string(value(gen) / divisor[digits(gen)]);
      }
      contents += "\n";
      ++lines_in_file;
    }
    if (file % 2 == 1) contents.pop_back();  // a last line without a newline
    for (size_t wanted : {size_t{0}, size_t{1}, size_t{4097}, lines_in_file - 1, lines_in_file,
                          lines_in_file + 3}) {
      // Each loader starts from zeros, as the records are zero-filled.
      auto load = [&](bool bulk) {
        FILE* f = std::tmpfile();
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::rewind(f);
        std::vector<int16_t> i(wanted + 1, 0), q(wanted + 1, 0);
        line_reader lines = lines_of(f);
        size_t j = 0;
        for (;;) {
          if (bulk) j += scan_plain_lines(&lines, i.data() + j, q.data() + j, wanted - j);
          char* line = read_line(&lines);
          if (line == nullptr || j >= wanted) break;
          scan_sample_line(line, &i[j], &q[j]);
          ++j;
        }
        const bool more = read_line(&lines) != nullptr;
        release_lines(&lines);
        std::fclose(f);
        return std::make_tuple(j, i, q, more);
      };
      const auto ours = load(true);
      const auto plain = load(false);
      EXPECT_EQ(std::get<0>(ours), std::get<0>(plain)) << "file " << file << ", " << wanted << " wanted";
      EXPECT_TRUE(std::get<1>(ours) == std::get<1>(plain)) << "file " << file << ", " << wanted << " wanted";
      EXPECT_TRUE(std::get<2>(ours) == std::get<2>(plain)) << "file " << file << ", " << wanted << " wanted";
      EXPECT_EQ(std::get<3>(ours), std::get<3>(plain)) << "file " << file << ", " << wanted << " wanted";
    }
  }
}

// The bulk scan at a block's end stops before the cut line, whatever the
// bytes after the data held before.
TEST(ScanPlainLines, StopsBeforeALineTheBlockCuts) {
  std::string contents;
  for (int n = 0; contents.size() < 200000; ++n) contents += std::to_string(n % 30000) + "\t-7\n";
  FILE* f = std::tmpfile();
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::rewind(f);
  line_reader lines = lines_of(f);
  std::vector<double> i(100000), q(100000);
  size_t j = 0;
  while (j < i.size()) {
    j += scan_plain_lines(&lines, i.data() + j, q.data() + j, i.size() - j);
    char* line = read_line(&lines);
    if (line == nullptr) break;
    int16_t vi = 0, vq = 0;
    scan_sample_line(line, &vi, &vq);
    i[j] = vi;
    q[j] = vq;
    ++j;
  }
  release_lines(&lines);
  std::fclose(f);
  ASSERT_GT(j, 20000u);
  for (size_t k = 0; k < j; ++k) {
    ASSERT_EQ(i[k], static_cast<double>(k % 30000)) << k;
    ASSERT_EQ(q[k], -7.0) << k;
  }
}

}  // namespace
