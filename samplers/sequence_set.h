// SPDX-License-Identifier: GPL-2.0-or-later
// The sequence set: the paths file names one IQ sample file per non-empty
// line, and every file becomes one record of Sequence_Size elements.
// The two programs differ only in the record type, so this module is built
// once for each: with SAMPLER_RECORD_INT16 (freqmatch) or
// SAMPLER_RECORD_DOUBLE (lagmatch).
#pragma once

#include "math_algorithm.h"

#if defined(SAMPLER_RECORD_INT16)
using sequence_record = cplxarr_int16;
#elif defined(SAMPLER_RECORD_DOUBLE)
using sequence_record = cplxarr_double;
#else
#error "define SAMPLER_RECORD_INT16 or SAMPLER_RECORD_DOUBLE"
#endif

extern sequence_record* sequences;

// Checks seqlen (105) and path (110), counts the paths (200 when the file
// cannot be opened), allocates the set and fills it.
void load_seq_array();
// Allocates `n` zeroed records, then every record's arrays (111 on failure).
void create_arrays(int n);
// Fills `arr` from the first Sequence_Size lines of `filename`; what a short
// file does not reach is zero.
void load_sequence(const char* filename, sequence_record arr);
