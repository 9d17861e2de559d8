// SPDX-License-Identifier: GPL-2.0-or-later
// Sorted keyword tables with 8-bit codes, searched by bisection.
#pragma once

#include <cstdint>

typedef struct {
  const char* word;
  uint8_t code;
} keyword_t;

typedef struct {
  keyword_t* dict;
  uint8_t size;
} dictionary_t;

extern keyword_t key0;         // the search probe
extern keyword_t* found_key;   // entry found by the last lookup, or null

int keyword_compare(const void* lhs, const void* rhs);
// Writes the code of `str` in `dic`, or 0 when it is no keyword.
void get_key(dictionary_t* dic, const char* str, uint8_t* key);
