// SPDX-License-Identifier: GPL-2.0-or-later
// The lines that the operation trace writes, for the tests that check a
// trace written by many threads at once: two lines run together, or a
// line cut short, match none of them.
#pragma once

#include <string>
#include <vector>

namespace iiosim::testing {

bool whole_trace_line(const std::string& line);

// Every line whole; the first few that are not are named.
void expect_whole_trace_lines(const std::vector<std::string>& lines);

}  // namespace iiosim::testing
