// SPDX-License-Identifier: GPL-2.0-or-later
#include "checks.h"

#include <cstdio>

#include "failure_reason.h"
#include "run_control.h"

namespace {

void print_pointer_error(const char* what, const char* details) {
  std::fprintf(stderr, "%sError getting pointer: %s [%s]\n", edition_error_marker, what, details);
}

}  // namespace

void ptrchk(void* ptr, const char* what, const char* details) {
  if (ptr != nullptr) return;
  // With allowPtr set, the caller gets control back with the null handle and nothing is printed.
  if (allowPtr) return;
  print_pointer_error(what, details);
  shutdown();
}

void ptrchk(void* ptr, const char* what, const char* details, const std::function<std::string()>& why) {
  if (ptr != nullptr) return;
  if (allowPtr) return;
  print_pointer_error(what, details);
  // The diagnostic is already printed when why runs, so why must not rely on errno still being
  // that of the failed call.
  print_reason(why());
  shutdown();
}

void fail_attr_access(int v, const char* verb, const char* what, attr_value_kind kind,
                      const char* text, long long number) {
  std::fprintf(stderr, "%sError %d %s attribute \"%s", edition_error_marker, v, verb, what);
  switch (kind) {
    case attr_value_kind::number:
      std::fprintf(stderr, "=%lld\"\n", number);
      break;
    case attr_value_kind::text:
      // Shows at most the first ten bytes of the value.
      std::fprintf(stderr, "=%.10s\"\n", text);
      break;
    default:
      std::fprintf(stderr, "\"\n");
      break;
  }
  std::fprintf(stderr, "%sValue may not be supported.\n", edition_error_marker);
  // Negative codes are negated into error numbers: -22 gives the text for errno 22, while zero or
  // above gives "Unknown error".
  print_reason(libiio_error_text(v));
  shutdown();
}
