#include "string_procedures.h"

#include <cstdlib>
#include <cstring>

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
// string held at `dest`. A failed allocation leaves null at `dest`.
void copy_string(const char* str, char** dest) {
  size_t size = std::strlen(str) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, str, size);
  std::free(*dest);
  *dest = copy;
}

void set_string(char* str, char** dest) {
  char* nl = strline(str);
  copy_string(str, dest);
  revert_strline(nl);
}
