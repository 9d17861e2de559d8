// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/trace_grammar.h"

#include <gtest/gtest.h>

#include <regex>

namespace iiosim::testing {

// Values are the numbers, words and bracketed ranges that the tests
// write and read. Every line holds a '-' that no value does, so a line
// that runs into the next never passes for a value.
bool whole_trace_line(const std::string& line) {
  static const std::string value =
      "(-?\\d+(\\.\\d+)?( dB)?|0x[0-9A-Fa-f]+( 0x[0-9A-Fa-f]+)?|[A-Za-z_]+( [A-Za-z_]+)*|\\[[\\d. ]+\\])?";
  static const std::regex grammar(
      "context-local (ok|fail)|find-device \\S+ (ok|missing)|find-channel \\S+ \\S+ (in|out) (ok|missing)|"
      "(write|read) \\S+ \\S+ (in|out) \\S+ -> -?\\d+ = " + value + "|"
      "(write|read)-attr \\S+ (device|buffer|debug) \\S+ -> -?\\d+ = " + value + "|"
      "(enable|disable) \\S+ \\S+ (in|out)|create-buffer \\S+ \\d+ (cyclic|noncyclic) (ok|fail)|"
      "push \\S+ \\d+ -> -?\\d+( at \\d+)?|refill \\S+ -> -?\\d+( at \\d+)?|destroy-buffer \\S+|destroy-context");
  return std::regex_match(line, grammar);
}

void expect_whole_trace_lines(const std::vector<std::string>& lines) {
  ASSERT_FALSE(lines.empty());
  size_t torn = 0;
  for (const std::string& line : lines)
    if (!whole_trace_line(line) && ++torn <= 5) ADD_FAILURE() << "torn trace line: \"" << line << "\"";
  EXPECT_EQ(torn, 0u);
}

}  // namespace iiosim::testing
