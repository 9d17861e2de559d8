// SPDX-License-Identifier: GPL-2.0-or-later
#include "sequence_set.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "checked_io.h"
#include "common/failure_reason.h"
#include "file_procedures.h"
#include "sample_line.h"
#include "sampler_state.h"
#include "string_procedures.h"

namespace {

#if defined(SAMPLER_RECORD_INT16)
void (*const allocate_record)(cplxarr_int16*, size_t) = create_cplx_arr16;
const char* const record_type = "cplxarr_int16";
const char* const record_array = "cplxarr_int16[]";
#else
void (*const allocate_record)(cplxarr_double*, size_t) = create_cplx_arr_double;
const char* const record_type = "cplxarr_double";
const char* const record_array = "cplxarr_double[]";
#endif

}  // namespace

sequence_record* sequences = nullptr;

void create_arrays(int n) {
  // At least one record, so that an empty set is not taken for a failure.
  sequences = static_cast<sequence_record*>(
      std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(sequence_record)));
  ptrchk(sequences, "malloc", record_array);
  if (sequences == nullptr) return;
  for (int i = 0; i < n; ++i) {
    allocate_record(&sequences[i], Sequence_Size);
    if (sequences[i].size != Sequence_Size) {
      std::printf(" (!) Error allocating %d. %s\n", i + 1, record_type);
      call_shutdown(111);
    }
  }
}

// Each line is scanned as "I\tQ"; values that do not scan are 0. The
// lines of the plain form go straight from the block into the record;
// read_line takes any other line, and the one past the last needed, as
// the plain loop over read_line did.
void load_sequence(const char* filename, sequence_record arr) {
  FILE* file = open_input(filename);
  const int err = errno;
  ptrchk(file, "opening data file", filename, [err, filename] { return file_open_reason(filename, err); });
  if (file == nullptr) return;
  line_reader lines = lines_of(file);
  size_t j = 0;
  for (;;) {
    j += scan_plain_lines(&lines, arr.real + j, arr.imag + j, Sequence_Size - j);
    char* line = read_line(&lines, filename);
    if (line == nullptr || j >= Sequence_Size) break;
    short val_i = 0;
    short val_q = 0;
    scan_sample_line(line, &val_i, &val_q);
    arr.real[j] = val_i;
    arr.imag[j] = val_q;
    ++j;
  }
  for (; j < Sequence_Size; ++j) {
    arr.real[j] = 0;
    arr.imag[j] = 0;
  }
  release_lines(&lines);
  std::fclose(file);
}

void load_seq_array() {
  if (Sequence_Size == 0) {
    std::puts(" (!) Undefined sequence size (seqlen)");
    call_shutdown(105);
  }
  if (seq_path == nullptr) {
    std::puts(" (!) Undefined path to list of sequences (path)");
    call_shutdown(110);
  }
  seq_num = static_cast<int>(count_lines(seq_path, 1));
  create_arrays(seq_num);
  FILE* file = open_input(seq_path);
  const int err = errno;
  ptrchk(file, "opening paths file", seq_path, [err] { return file_open_reason(seq_path, err); });
  if (file == nullptr) return;
  char* line = nullptr;
  size_t capacity = 0;
  int i = 0;
  ssize_t got;
  while (i < seq_num && (got = read_line(&line, &capacity, file, seq_path)) != -1) {
    // A line counts by its bytes, as count_lines counted it, so a line that
    // starts with a NUL byte is loaded (and fails to open) too.
    char* nl = strline(line);
    if (got > (nl != nullptr ? 1 : 0)) {
      load_sequence(line, sequences[i]);
      ++i;
    }
    revert_strline(nl);
  }
  // A file that reads shorter than it counted: only what was loaded is
  // correlated.
  seq_num = i;
  free_str(&line);
  std::fclose(file);
}
