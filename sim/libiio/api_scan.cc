// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: scanning for contexts. The simulated board is the
// one context there is, at "local:".
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <iio.h>

#include "libiio/entry_guard.h"

using iiosim::guarded;

struct iio_context_info {
  std::string description;
  std::string uri;
};

struct iio_scan_context {
  bool local;  // the backends asked for include the local one
};

struct iio_scan_block {
  bool local;
  std::vector<iio_context_info*> found;
};

namespace {

// No backend named, or "local" among the names separated by ':'.
bool wants_local(const char* backend) {
  if (backend == nullptr || *backend == '\0') return true;
  const std::string names = std::string(":") + backend + ":";
  return names.find(":local:") != std::string::npos;
}

iio_context_info* local_info() {
  return new iio_context_info{"iiosim simulated board", "local:"};
}

}  // namespace

iio_scan_context* iio_create_scan_context(const char* backend, unsigned int) {
  return guarded([&] { return new iio_scan_context{wants_local(backend)}; });
}

void iio_scan_context_destroy(iio_scan_context* ctx) { delete ctx; }

ssize_t iio_scan_context_get_info_list(iio_scan_context* ctx, iio_context_info*** info) {
  return guarded([&] {
    const size_t count = ctx->local ? 1 : 0;
    // A null-terminated array, as libiio hands it out.
    std::unique_ptr<iio_context_info*[]> list(new iio_context_info*[count + 1]());
    if (ctx->local) list[0] = local_info();
    *info = list.release();
    return static_cast<ssize_t>(count);
  });
}

void iio_context_info_list_free(iio_context_info** info) {
  if (info == nullptr) return;
  for (iio_context_info** entry = info; *entry != nullptr; ++entry) delete *entry;
  delete[] info;
}

const char* iio_context_info_get_description(const iio_context_info* info) { return info->description.c_str(); }
const char* iio_context_info_get_uri(const iio_context_info* info) { return info->uri.c_str(); }

iio_scan_block* iio_create_scan_block(const char* backend, unsigned int) {
  return guarded([&] { return new iio_scan_block{wants_local(backend), {}}; });
}

void iio_scan_block_destroy(iio_scan_block* blk) {
  for (iio_context_info* info : blk->found) delete info;
  delete blk;
}

ssize_t iio_scan_block_scan(iio_scan_block* blk) {
  for (iio_context_info* info : blk->found) delete info;
  blk->found.clear();
  return guarded([&] {
    if (blk->local) {
      std::unique_ptr<iio_context_info> info(local_info());
      blk->found.push_back(info.get());
      info.release();
    }
    return static_cast<ssize_t>(blk->found.size());
  });
}

iio_context_info* iio_scan_block_get_info(iio_scan_block* blk, unsigned int index) {
  if (index >= blk->found.size()) {
    errno = EINVAL;
    return nullptr;
  }
  return blk->found[index];
}
