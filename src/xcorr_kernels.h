// SPDX-License-Identifier: GPL-2.0-or-later
// Which kernel xcorr runs: chosen from the processor's features, or forced
// by the tests and the benchmarks.
#pragma once

// "double" (the double-precision kernel for every input), "avx2",
// "avx-vnni", "avx512-vnni", "neon", or "auto" (the best this processor
// has). False, and nothing changes, for a kernel this processor or build
// lacks.
bool xcorr_force_kernel(const char* name);

// What the last xcorr call ran: a kernel's name, with " split" when it
// correlated b in two parts, or "double".
const char* xcorr_last_kernel();
