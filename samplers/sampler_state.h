// SPDX-License-Identifier: GPL-2.0-or-later
// The state that both correlation samplers share: the receive unit, the
// sizes and the paths file from "conf/rx.conf", and the size of the set.
#pragma once

#include <cstddef>

#include "AD9361_config.h"

extern RF_unit rx_unit;
extern size_t Buffer_Size;    // receive buffer, IQ samples (len)
extern size_t Sequence_Size;  // every correlated sequence, IQ samples (seqlen)
extern char* seq_path;        // the paths file that lists the sequences (path)
extern int seq_num;           // non-empty lines of the paths file

// Texts in which the two programs differ.
struct sampler_texts {
  const char* agc_label;     // report line of the gain control mode
  const char* gain_label;    // report line of the hardware gain
};

// Defined by each program.
extern const sampler_texts program_texts;
// Writes the value line of "gain" to the receiver, each program in its own way.
void apply_gain(char* line);
// Loads the sequence set (sequence_set.h, built for the program's record type).
void load_seq_array();
