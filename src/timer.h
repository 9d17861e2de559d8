// SPDX-License-Identifier: GPL-2.0-or-later
// Times one stretch of work: processor and wall time in milliseconds.
#pragma once

#include <ctime>

extern clock_t t1, t2;
extern struct timespec tw1, tw2;

void timer_start();
void timer_stop();
