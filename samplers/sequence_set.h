// Loading the sequence set: the paths file names one IQ sample file per
// non-empty line, and every file becomes one record of Sequence_Size
// elements. The two programs differ only in the record type, so the steps
// are written once here over it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "file_procedures.h"
#include "sampler_state.h"
#include "string_procedures.h"

// Allocates `n` zeroed records into `*set`, then each record's arrays with
// `allocate`; a record that cannot be allocated ends the run with 111.
template <typename Record>
void create_sequence_records(Record** set, int n, void (*allocate)(Record*, size_t)) {
  // At least one record, so that an empty set is not taken for a failure.
  *set = static_cast<Record*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(Record)));
  ptrchk(*set, "malloc", program_texts.record_array);
  if (*set == nullptr) return;
  for (int i = 0; i < n; ++i) {
    allocate(&(*set)[i], Sequence_Size);
    if ((*set)[i].size != Sequence_Size) {
      std::printf(" (!) Error allocating %d. %s\n", i + 1, program_texts.record_type);
      call_shutdown(111);
    }
  }
}

// Fills `arr` from the first Sequence_Size lines of `filename`, each line
// scanned as "I\tQ" (missing values are 0). The elements a short file does
// not reach are set to zero.
template <typename Record>
void load_sequence_samples(const char* filename, Record arr) {
  FILE* file = std::fopen(filename, "r");
  ptrchk(file, "opening data file", filename);
  if (file == nullptr) return;
  char* line = nullptr;
  size_t capacity = 0;
  size_t j = 0;
  while (getline(&line, &capacity, file) != -1) {
    if (j >= Sequence_Size) break;
    short val_i = 0;
    short val_q = 0;
    std::sscanf(line, "%hd\t%hd", &val_i, &val_q);
    arr.real[j] = val_i;
    arr.imag[j] = val_q;
    ++j;
  }
  for (; j < Sequence_Size; ++j) {
    arr.real[j] = 0;
    arr.imag[j] = 0;
  }
  free_str(&line);
  std::fclose(file);
}

// Checks the settings (105, 110), counts the paths (200 when the file is
// missing), allocates the set with `create` and fills it with `load`.
template <typename Record>
void load_sequence_set(Record** set, void (*create)(int), void (*load)(const char*, Record)) {
  if (Sequence_Size == 0) {
    std::puts(" (!) Undefined sequence size (seqlen)");
    call_shutdown(105);
  }
  if (seq_path == nullptr) {
    std::puts(" (!) Undefined path to list of sequences (path)");
    call_shutdown(110);
  }
  seq_num = static_cast<int>(count_lines(seq_path, 1));
  create(seq_num);
  FILE* file = std::fopen(seq_path, "r");
  ptrchk(file, "opening paths file", seq_path);
  if (file == nullptr) return;
  char* line = nullptr;
  size_t capacity = 0;
  for (int i = 0; i < seq_num && getline(&line, &capacity, file) != -1;) {
    char* nl = strline(line);
    if (line[0] != '\0') {
      load(line, (*set)[i]);
      ++i;
    }
    revert_strline(nl);
  }
  free_str(&line);
  std::fclose(file);
}
