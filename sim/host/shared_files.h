// SPDX-License-Identifier: GPL-2.0-or-later
// Output files that every context of a process writes to together: the
// first context to name a path starts the file afresh, later ones (while
// the first is still alive) continue it. Contexts come and go in any
// thread, so the registry and the opening are behind one lock: two
// threads naming a new path get the same file, opened once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace iiosim {

template <class Sink, class Open>
std::shared_ptr<Sink> shared_file(const std::string& path, Open open) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<Sink>> open_files;
  std::lock_guard lock(registry_mutex);
  if (auto existing = open_files[path].lock()) return existing;
  std::shared_ptr<Sink> sink = open();
  if (sink) open_files[path] = sink;
  return sink;
}

}  // namespace iiosim
