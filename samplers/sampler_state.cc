// SPDX-License-Identifier: GPL-2.0-or-later
#include "sampler_state.h"

// Zero sizes and a null path mean nothing was configured.
RF_unit rx_unit = {};
size_t Buffer_Size = 0;
size_t Sequence_Size = 0;
char* seq_path = nullptr;
int seq_num = 0;
