// SPDX-License-Identifier: GPL-2.0-or-later
#include "string_procedures.h"

#include <cstdlib>
#include <cstring>

#include "common/checks.h"

void free_str(char** str) {
  std::free(*str);
  *str = nullptr;
}

char* strline(char* str) {
  char* nl = std::strchr(str, '\n');
  if (nl != nullptr) *nl = '\0';
  return nl;
}

void revert_strline(char* nl) {
  if (nl != nullptr) *nl = '\n';
}

// The copy is made before the old string is released, so `str` may be the
// string held at `dest`. A failed allocation ends the run like any other:
// a setting must not silently fall back to its default.
void copy_string(const char* str, char** dest) {
  size_t size = std::strlen(str) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  ptrchk(copy, "malloc", "char[]");
  if (copy != nullptr) std::memcpy(copy, str, size);
  std::free(*dest);
  *dest = copy;
}

void set_string(char* str, char** dest) {
  char* nl = strline(str);
  copy_string(str, dest);
  revert_strline(nl);
}
