// SPDX-License-Identifier: GPL-2.0-or-later
// The frequency printer of the reports, shared by both editions: the value
// scaled to G, M or k with two decimals, or the plain value with ".00".
#pragma once

void print_value_prefix(long long value);
