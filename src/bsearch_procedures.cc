// SPDX-License-Identifier: GPL-2.0-or-later
#include "bsearch_procedures.h"

#include <cstdlib>
#include <cstring>

keyword_t key0 = {nullptr, 0};
keyword_t* found_key = nullptr;

int keyword_compare(const void* lhs, const void* rhs) {
  return std::strcmp(static_cast<const keyword_t*>(lhs)->word,
                     static_cast<const keyword_t*>(rhs)->word);
}

void get_key(dictionary_t* dic, const char* str, uint8_t* key) {
  key0.word = str;
  // An empty table may have no array at all; bsearch must not see a null base.
  found_key = dic->size == 0 ? nullptr
                             : static_cast<keyword_t*>(std::bsearch(&key0, dic->dict, dic->size,
                                                                    sizeof(keyword_t),
                                                                    keyword_compare));
  *key = found_key == nullptr ? 0 : found_key->code;
}
