// SPDX-License-Identifier: GPL-2.0-or-later
#include "sample_count.h"

#include <cstdio>

// Totals whole samples, scaled to millions only for printing.
int64_t ntx = 0;

// sample_size must be nonzero; a partial sample is dropped.
void count_samples(ssize_t bytes, ssize_t sample_size) { ntx += bytes / sample_size; }

void print_count() { std::printf("\tTX %8.2f MSmp\n", static_cast<double>(ntx) / 1000000); }
