// SPDX-License-Identifier: GPL-2.0-or-later
// Fills the cyclic transmit buffer: the zero run before, the first period
// parsed from the IQ sample file (scaled by 16 for the MSB-aligned 12-bit
// DAC), the further periods copied inside the buffer, the zero run after.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "checked_io.h"
#include "common/failure_reason.h"
#include "sample_line.h"
#include "seqcaster.h"

buffer_t buffer_pointer = {};
buffer_t buffer_copy = {};
buffer_t* tx_buffer = &buffer_pointer;
buffer_t* read_buffer = &buffer_copy;

namespace {

void write_zeros(size_t count) {
  for (size_t j = 0; j < count && buf_avail(tx_buffer); ++j) {
    buf_write(tx_buffer, 0, 0);
    buf_next(tx_buffer);
  }
}

}  // namespace

void load_sequence() {
  if (Sequence_Size == 0) return;
  const char* path = data_path != nullptr ? data_path : default_data_path;
  FILE* File_Data = open_input(path);
  const int err = errno;
  ptrchk(File_Data, "opening data file", path, [err, path] { return file_open_reason(path, err); });

  // Sizes as the size type throughout: a sequence may exceed the int range.
  const size_t seqsz = Buffer_Size - zeros_pre - zeros_post;
  size_t i = 0;

  buf_start(tx_unit.buffer, tx_unit.channel_i, tx_buffer);
  write_zeros(zeros_pre);
  uint8_t* const buf_begin = tx_buffer->ptr_dat;

  line_reader lines = lines_of(File_Data);
  // The tests follow the read, so one line past a complete period is dropped.
  while (char* line = read_line(&lines, path)) {
    if (i >= Sequence_Size || !buf_avail(tx_buffer)) break;
    int16_t val_i = 0, val_q = 0;
    scan_sample_line(line, &val_i, &val_q);
    buf_write(tx_buffer, static_cast<int16_t>(16 * val_i), static_cast<int16_t>(16 * val_q));
    buf_next(tx_buffer);
    ++i;
  }
  release_lines(&lines);

  // The read cursor walks the first period, which lies wholly before the
  // write position, so a pass never reads what it has just written.
  read_buffer->ptr_end = tx_buffer->ptr_dat;
  read_buffer->ptr_inc = tx_buffer->ptr_inc;
  for (uint8_t k = 1; k < nper && i < seqsz && buf_avail(tx_buffer); ++k) {
    read_buffer->ptr_dat = buf_begin;
    i += buf_copy_run(tx_buffer, read_buffer, seqsz - i);
  }

  if (i < seqsz) {
    std::printf(" (!) The file %s contains less data than expected.\n", path);
    call_shutdown(106);
  }
  std::printf("Total sequence length:\t%zu\n", i);

  write_zeros(zeros_post);
  std::fclose(File_Data);
}
