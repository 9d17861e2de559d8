// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: scanning for contexts. The simulated board is at
// "local:", and the Pluto also on usb: as its USB device.
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <iio.h>

#include "libiio/discovery.h"
#include "libiio/entry_guard.h"

using iiosim::guarded;

// Offers the results of scan_backends in libiio's two forms: a scan context whose list the caller
// takes over and frees, and a scan block that keeps its list until the next scan or its
// destruction. Both remember the backend list given at creation and search again on each call
// through one shared helper. Fresh results stay in smart pointers until their final place has been
// allocated, so a failure on the way leaks nothing.
struct iio_context_info {
  std::string description;
  std::string uri;
};

struct iio_scan_context {
  std::optional<std::string> backends;  // none: libiio's default list
};

// The block owns the entries in found, as plain pointers that its scan and destroy functions
// delete.
struct iio_scan_block {
  std::optional<std::string> backends;
  std::vector<iio_context_info*> found;
};

namespace {

// Copies the text, so the caller's string may go away after creation. Null is kept apart as "no
// list given".
std::optional<std::string> backends_of(const char* backend) {
  if (backend == nullptr) return std::nullopt;
  return std::string(backend);
}

// The count may be a negative error, which callers must check before they use infos.
ssize_t scan(const std::optional<std::string>& backends, std::vector<std::unique_ptr<iio_context_info>>& infos) {
  std::vector<iiosim::found_context> found;
  const ssize_t count = iiosim::scan_backends(backends ? backends->c_str() : nullptr, found);
  for (auto& entry : found)
    infos.push_back(std::make_unique<iio_context_info>(iio_context_info{entry.description, entry.uri}));
  return count;
}

}  // namespace

// Flags are reserved: libiio takes none.
iio_scan_context* iio_create_scan_context(const char* backend, unsigned int flags) {
  return guarded([&]() -> iio_scan_context* {
    if (flags != 0) {
      errno = EINVAL;
      return nullptr;
    }
    return new iio_scan_context{backends_of(backend)};
  });
}

void iio_scan_context_destroy(iio_scan_context* ctx) { delete ctx; }

ssize_t iio_scan_context_get_info_list(iio_scan_context* ctx, iio_context_info*** info) {
  return guarded([&]() -> ssize_t {
    std::vector<std::unique_ptr<iio_context_info>> infos;
    // On an error the caller's list pointer is left untouched.
    const ssize_t count = scan(ctx->backends, infos);
    if (count < 0) return count;
    // A null-terminated array, as libiio hands it out.
    std::unique_ptr<iio_context_info*[]> list(new iio_context_info*[infos.size() + 1]());
    // Ownership moves only after the array exists, and releasing cannot throw. The extra zeroed
    // slot ends the list: two results take three slots.
    for (size_t k = 0; k < infos.size(); ++k) list[k] = infos[k].release();
    *info = list.release();
    return count;
  });
}

void iio_context_info_list_free(iio_context_info** info) {
  if (info == nullptr) return;
  // Stops at the null entry, so the list must come back as it was handed out.
  for (iio_context_info** entry = info; *entry != nullptr; ++entry) delete *entry;
  delete[] info;
}

const char* iio_context_info_get_description(const iio_context_info* info) { return info->description.c_str(); }
const char* iio_context_info_get_uri(const iio_context_info* info) { return info->uri.c_str(); }

iio_scan_block* iio_create_scan_block(const char* backend, unsigned int flags) {
  return guarded([&]() -> iio_scan_block* {
    if (flags != 0) {
      errno = EINVAL;
      return nullptr;
    }
    return new iio_scan_block{backends_of(backend), {}};
  });
}

void iio_scan_block_destroy(iio_scan_block* blk) {
  for (iio_context_info* info : blk->found) delete info;
  delete blk;
}

ssize_t iio_scan_block_scan(iio_scan_block* blk) {
  // Entries from the previous scan die here, even if the new scan fails, so pointers from
  // iio_scan_block_get_info do not outlive the next scan. Clearing the list keeps them from being
  // deleted twice.
  for (iio_context_info* info : blk->found) delete info;
  blk->found.clear();
  return guarded([&]() -> ssize_t {
    std::vector<std::unique_ptr<iio_context_info>> infos;
    const ssize_t count = scan(blk->backends, infos);
    if (count < 0) return count;
    // Reserving first means that push_back cannot throw after an entry has been released, which
    // would lose it.
    blk->found.reserve(infos.size());
    for (auto& info : infos) blk->found.push_back(info.release());
    return count;
  });
}

// The entry stays the block's. Before the first successful scan the list is empty, so each index
// fails with EINVAL.
iio_context_info* iio_scan_block_get_info(iio_scan_block* blk, unsigned int index) {
  if (index >= blk->found.size()) {
    errno = EINVAL;
    return nullptr;
  }
  return blk->found[index];
}
