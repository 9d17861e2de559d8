// SPDX-License-Identifier: GPL-2.0-or-later
// The sample-line scanner against the sscanf call it stands in for: the
// same count and the same values, left-alone values included, for any line.
// And the input as a whole sample file: plain lines scanned in bulk, the
// others line by line, as the loaders read, give the values of every line
// taken line by line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sample_line.h"

namespace {

// The first `wanted` lines' values (zero where a value does not scan) and
// the count of lines taken.
size_t load(const std::string& contents, bool bulk, size_t wanted, std::vector<int16_t>* i,
            std::vector<int16_t>* q) {
  i->assign(wanted + 1, 0);
  q->assign(wanted + 1, 0);
  FILE* f = std::tmpfile();
  if (f == nullptr) std::abort();
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::rewind(f);
  line_reader lines = lines_of(f);
  size_t j = 0;
  for (;;) {
    if (bulk) j += scan_plain_lines(&lines, i->data() + j, q->data() + j, wanted - j);
    char* line = read_line(&lines);
    if (line == nullptr || j >= wanted) break;
    scan_sample_line(line, &(*i)[j], &(*q)[j]);
    ++j;
  }
  release_lines(&lines);
  std::fclose(f);
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // read up to its first NUL
  int16_t i = 0x1234, q = -0x1234;
  short want_i = 0x1234, want_q = -0x1234;
  const int got = scan_sample_line(line.c_str(), &i, &q);
  int want = std::sscanf(line.c_str(), "%hd\t%hd", &want_i, &want_q);
  if (want == EOF) want = 0;
  if (got != want || i != want_i || q != want_q) std::abort();

  const std::string contents(reinterpret_cast<const char*>(data), size);
  const size_t wanted = size > 0 ? data[0] % 64 : 0;
  std::vector<int16_t> bulk_i, bulk_q, plain_i, plain_q;
  if (load(contents, true, wanted, &bulk_i, &bulk_q) != load(contents, false, wanted, &plain_i, &plain_q) ||
      bulk_i != plain_i || bulk_q != plain_q)
    std::abort();
  return 0;
}
