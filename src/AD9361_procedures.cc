// SPDX-License-Identifier: GPL-2.0-or-later
#include "AD9361_procedures.h"

#include <cstring>

#include <cstdio>

const char* const edition_error_marker = " (!) ";
const char* const edition_notice_marker = "\n (/) ";

#ifdef AD9361_REPORT_HOOK
bool configPrint = true;
#endif

void errchk(int v, const char* what, details_t type, details_d details) {
  if (v >= 0) return;
  // Any format other than LONGLONG or STRING leaves the kind at none, so the union in details is
  // not read and the message names the attribute alone.
  attr_value_kind kind = attr_value_kind::none;
  const char* text = nullptr;
  long long number = 0;
  if (type.format == LONGLONG) {
    kind = attr_value_kind::number;
    number = details.ll;
  } else if (type.format == STRING) {
    kind = attr_value_kind::text;
    text = details.str;
  }
  fail_attr_access(v, type.proc == READING ? "reading" : "writing", what, kind, text, number);
}

void ch_attr_write_str(iio_channel* chan, const char* name, const char* value) {
  // Success is the number of bytes written, such as 2 for "A" with its terminator, so errchk
  // treats only negative results as failures.
  ssize_t result = iio_channel_attr_write(chan, name, value);
  details_d details;
  details.str = value;
  errchk(static_cast<int>(result), name, details_t{STRING, WRITING}, details);
}

void ch_attr_read_str(iio_channel* chan, const char* name, char* dst, size_t len) {
  ssize_t result = iio_channel_attr_read(chan, name, dst, len);
  details_d details;
  details.ll = 0;  // not shown for reads
  errchk(static_cast<int>(result), name, details_t{NONE, READING}, details);
}

void ch_attr_write_ll(iio_channel* chan, const char* name, long long value) {
  int result = iio_channel_attr_write_longlong(chan, name, value);
  details_d details;
  details.ll = value;
  errchk(result, name, details_t{LONGLONG, WRITING}, details);
}

void ch_attr_read_ll(iio_channel* chan, const char* name, long long* value) {
  int result = iio_channel_attr_read_longlong(chan, name, value);
  details_d details;
  details.ll = 0;  // not shown for reads
  errchk(result, name, details_t{NONE, READING}, details);
}

namespace {

// Samples left before the cursor's end, for a positive step.
size_t samples_left(const buffer_t* c) {
  // An exhausted cursor must stop here: a negative distance cast to size_t below would become a
  // huge count.
  if (!buf_avail(const_cast<buffer_t*>(c))) return 0;
  const size_t bytes = static_cast<size_t>(c->ptr_end - c->ptr_dat);
  const size_t step = static_cast<size_t>(c->ptr_inc);
  // Rounds up, so a last partial step counts as a sample: 20 bytes at step 4 give 23 / 4 = 5, and
  // so do 18.
  return (bytes + step - 1) / step;
}

}  // namespace

size_t buf_copy_run(buffer_t* dest, buffer_t* src, size_t limit) {
  constexpr ptrdiff_t kSample = 2 * sizeof(int16_t);
  if (dest->ptr_inc == kSample && src->ptr_inc == kSample) {
    size_t count = samples_left(dest);
    if (samples_left(src) < count) count = samples_left(src);
    if (limit < count) count = limit;
    const size_t bytes = count * kSample;
    // memcpy needs separate ranges, though they may touch: with 12 bytes to copy from offset 0 to
    // offset 12, 0 + 12 <= 12 holds and the fast path is taken.
    const bool apart = dest->ptr_dat + bytes <= src->ptr_dat || src->ptr_dat + bytes <= dest->ptr_dat;
    if (apart) {
      std::memcpy(dest->ptr_dat, src->ptr_dat, bytes);
      dest->ptr_dat += bytes;
      src->ptr_dat += bytes;
      return count;
    }
  }
  // Wider steps and overlapping runs go sample by sample. With dest one sample ahead of src, each
  // copy reads what the previous one wrote, so the first sample is repeated through the run.
  size_t count = 0;
  while (count < limit && buf_avail(src) && buf_avail(dest)) {
    buf_copy(dest, src);
    ++count;
  }
  return count;
}

void amplitude_range(int16_t* value) {
  if (*value >= 2048)
    *value = 2047;
  else if (*value < -2048)
    *value = -2048;
}

// Groups of three digits, each followed by a blank; the sign goes to the
// leading group alone. Works on the magnitude as unsigned, so the most
// negative value prints correctly too.
void print_value_thousands(long long value) {
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  unsigned long long group[4] = {0, 0, 0, 0};
  int begin = 0;
  if (magnitude > 999999999ull) {
    // The top group is not split further and may exceed three digits: 1000000000000 prints as
    // "1000 000 000 000 ".
    group[3] = magnitude / 1000000000ull;
    magnitude %= 1000000000ull;
    begin = 3;
  }
  if (magnitude > 999999ull) {
    group[2] = magnitude / 1000000ull;
    magnitude %= 1000000ull;
    // Only the highest group in use sets begin; zero groups below it are still printed, as in "1
    // 000 000 005 ".
    if (begin == 0) begin = 2;
  }
  if (magnitude > 999ull) {
    group[1] = magnitude / 1000ull;
    magnitude %= 1000ull;
    if (begin == 0) begin = 1;
  }
  group[0] = magnitude;
  std::printf("%s%llu ", value < 0 ? "-" : "", group[begin]);
  // Lower groups are padded to three digits, so 1005 gives "1 005 " and not "1 5 ".
  for (int g = begin - 1; g >= 0; --g) std::printf("%.3llu ", group[g]);
}

void print_value_unit(const char* name, long long value, const char* unit) {
  std::fputs(name, stdout);
  // The prefix letter is printed last, so the unit joins it directly: 2500000000 with "Hz" ends in
  // "2.50 GHz".
  print_value_prefix(value);
  std::fputs(unit, stdout);
}
