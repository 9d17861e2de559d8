// SPDX-License-Identifier: GPL-2.0-or-later
#include "device_wrappers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "checks.h"
#include "failure_reason.h"
#include "lookup_reason.h"
#include "run_control.h"

void ctx_local(iio_context** ctx) {
  *ctx = iio_create_local_context();
  // Saved at once, because ptrchk prints before it calls the lambda, and printing may change
  // errno.
  const int err = errno;
  ptrchk(*ctx, "Context", "local", [err] { return local_context_reason(err); });
}

void ctx_from_uri(iio_context** ctx, const char* uri) {
  *ctx = iio_create_context_from_uri(uri);
  const int err = errno;
  ptrchk(*ctx, "Context", uri, [err] { return errno_text(err); });
}

void ctx_find_device(iio_context* ctx, iio_device** dev, const char* name) {
  *dev = iio_context_find_device(ctx, name);
  ptrchk(*dev, "Device", name, [ctx] { return missing_device_reason(ctx); });
}

void dev_find_channel(iio_device* dev, iio_channel** chan, const char* name, port_dir type) {
  *chan = iio_device_find_channel(dev, name, type == OUTPUT);
  // Room for the name, the longer suffix "/out" and the terminator.
  const size_t size = std::strlen(name) + 5;
  // For "voltage0" this is 8 + 5 = 13 bytes, exactly "voltage0/out" and its terminator; "/in"
  // leaves one spare.
  std::string detail(size, '\0');
  std::snprintf(detail.data(), size, "%s%s", name, type == OUTPUT ? "/out" : "/in");
  ptrchk(*chan, "Channel", detail.c_str(), [dev, type] { return missing_channel_reason(dev, type == OUTPUT); });
}

void dev_create_buffer(iio_device* dev, iio_buffer** buf, size_t samples_count, bool cyclic) {
  *buf = iio_device_create_buffer(dev, samples_count, cyclic);
  // Tested here as well as in ptrchk, so that the device name is fetched only after a failure.
  if (*buf == nullptr) {
    // Taken before the name lookup, which could overwrite errno.
    const int err = errno;
    const char* name = iio_device_get_name(dev);
    // The id stands in for a device without a name. The reason takes the id in either case, since
    // it builds the device node's path from it.
    ptrchk(*buf, "Buffer", name != nullptr ? name : iio_device_get_id(dev),
           [dev, err] { return buffer_failure_reason(iio_device_get_id(dev), err); });
  }
}

ssize_t push_buffer(iio_buffer* buf) {
  ssize_t result = iio_buffer_push(buf);
  if (result < 0) {
    // This line goes to standard output but print_reason writes to standard error, so the two can
    // appear apart.
    std::printf("%sError pushing buffer %d\n", edition_error_marker, static_cast<int>(result));
    print_reason(libiio_error_text(result));
    shutdown();
  }
  return result;
}

ssize_t refill_buffer(iio_buffer* buf) {
  ssize_t result = iio_buffer_refill(buf);
  // Zero or more passes through as a byte count; a negative code such as -110 is reported with the
  // text for errno 110.
  if (result < 0) {
    std::printf("%sError refilling buffer %d\n", edition_error_marker, static_cast<int>(result));
    print_reason(libiio_error_text(result));
    shutdown();
  }
  return result;
}
