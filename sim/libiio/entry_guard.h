// SPDX-License-Identifier: GPL-2.0-or-later
// libiio's callers are C programs: a C++ exception (in practice a failed
// allocation) must never leave an entry point. `guarded` runs an entry
// point's body and turns an exception into the call's own failure, as
// libiio reports running out of memory: errno ENOMEM and, for the calls
// that return a negative error code, -ENOMEM.
#pragma once

#include <cerrno>
#include <new>
#include <type_traits>

namespace iiosim {

// The failure value of an entry point returning R.
template <class R>
R out_of_memory() {
  errno = ENOMEM;
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (std::is_signed_v<R>) {
    return static_cast<R>(-ENOMEM);
  } else {
    return R{};  // unsigned counts and flags: nothing done
  }
}

template <class Body>
auto guarded(Body body) noexcept -> decltype(body()) {
  using R = decltype(body());
  try {
    return body();
  } catch (...) {
    if constexpr (std::is_void_v<R>) {
      errno = ENOMEM;
    } else {
      return out_of_memory<R>();
    }
  }
}

}  // namespace iiosim
