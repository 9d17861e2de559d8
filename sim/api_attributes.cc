// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: attributes of channels and devices (device, buffer
// and debug attributes), in every typed form, with libiio's return
// conventions. Channel attribute accesses are traced.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "attr_access.h"
#include "value_text.h"

using namespace iiosim;

namespace {

// One attribute owner: a channel, or a device with the kind of attribute.
struct owner {
  // Set for both sorts of owner; for a channel it is taken from the channel, so tracing and access
  // reach the device the same way in either case.
  iio_device* device;
  // Null for device attributes. Code that follows this pointer has to check the kind first, as
  // trace_access does before it calls trace_head.
  const iio_channel* channel;
  attr_kind kind;
};

owner of(const iio_channel* chn) { return {chn->device, chn, attr_kind::channel}; }
// libiio passes devices as const even to its write calls, while owner serves reads and writes
// alike with one mutable pointer; hence the cast.
owner of(const iio_device* dev, attr_kind kind) { return {const_cast<iio_device*>(dev), nullptr, kind}; }

// Builds the trace line up to the value. It follows o.channel, so the owner must be a channel. A
// null attribute name is shown as empty text, because adding a null pointer to a string is
// undefined.
std::string trace_head(const char* operation, const owner& o, const char* attr, long long result) {
  return std::string(operation) + " " + o.device->key + " " + o.channel->id + " " + direction_word(o.channel->output) +
         " " + (attr ? attr : "") + " -> " + std::to_string(result) + " = ";
}

// The default also takes attr_kind::channel, but trace_access returns for channels before it gets
// here.
const char* kind_word(attr_kind kind) {
  switch (kind) {
    case attr_kind::buffer: return "buffer";
    case attr_kind::debug: return "debug";
    default: return "device";
  }
}

// A device's own attributes get "read-attr"/"write-attr" lines with the kind.
void trace_access(const owner& o, const char* operation, const char* attr, long long result, const std::string& shown) {
  if (o.kind == attr_kind::channel) {
    trace_line(o.device->context, trace_head(operation, o, attr, result) + shown);
    return;
  }
  trace_line(o.device->context, std::string(operation) + "-attr " + o.device->key + " " + kind_word(o.kind) + " " +
                                    (attr ? attr : "") + " -> " + std::to_string(result) + " = " + shown);
}

// Gives 0 or a negative errno. The null check sits here so that each typed read answers -EINVAL
// and read_attr is not handed a null name.
int read_text(const owner& o, const char* attr, std::string& text) {
  if (attr == nullptr) return -EINVAL;
  return read_attr(*o.device, o.channel, o.kind, attr, text);
}

// The write counterpart of read_text, with the same null rule; the raw, integer and floating-point
// writes all end here.
int write_text(const owner& o, const char* attr, std::string_view text) {
  if (attr == nullptr) return -EINVAL;
  return write_attr(*o.device, o.channel, o.kind, attr, text);
}

// Fetches the text, then lets copy_read_text turn success into a byte count. For "-10.000000 dB",
// 13 characters, the caller gets 14 with the terminator.
ssize_t attr_read(const owner& o, const char* attr, char* dst, size_t len) {
  std::string text;
  ssize_t result = read_text(o, attr, text);
  // Reassigning result here means a destination that is too small is traced as a failure with no
  // value, just like a failed read.
  if (result == 0) result = copy_read_text(text, dst, len);
  trace_access(o, "read", attr, result, result < 0 ? "" : trace_value(text));
  return result;
}

// On success the caller gets back len, the bytes it handed in, not the length of the value. "B"
// sent with its terminator is stored as one character and returns 2.
ssize_t attr_write_raw(const owner& o, const char* attr, const void* src, size_t len) {
  // A view, not a copy: src must stay valid for the whole call. With len 0 the view is empty, and
  // the test below then keeps back() from being called on it.
  std::string_view text(static_cast<const char*>(src), len);
  // The terminator that iio_*_attr_write sends along is no part of the
  // value, but it is part of the one sysfs write.
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // The limit is checked against len, terminator included. An oversized write is refused before
  // write_text, so no value changes, yet it still gets its trace line.
  const int status = len > kSysfsPageBytes ? -EINVAL : write_text(o, attr, text);
  const ssize_t result = status < 0 ? status : static_cast<ssize_t>(len);
  // The value is traced for refused writes too, so the trace shows what was attempted beside the
  // error.
  trace_access(o, "write", attr, result, trace_value(text));
  return result;
}

// Counts the terminator in, so "-20.5" returns 6. src must be a terminated string, since strlen
// reads it before any check.
ssize_t attr_write(const owner& o, const char* attr, const char* src) {
  return attr_write_raw(o, attr, src, std::strlen(src) + 1);
}

// Returns 0 on success, not a length as attr_read does. On failure *val keeps what the caller had
// in it.
int attr_read_longlong(const owner& o, const char* attr, long long* val) {
  std::string text;
  int result = read_text(o, attr, text);
  std::string shown;
  if (result == 0) {
    // The parser accepts text after the number: "-10.000000 dB" yields -10. Text it cannot parse
    // ends in -EINVAL, even though the attribute itself was readable.
    if (const auto value = parse_longlong_like_libiio(text)) {
      *val = *value;
      shown = std::to_string(*value);
    } else {
      result = -EINVAL;
    }
  }
  trace_access(o, "read", attr, result, shown);
  return result;
}

// Goes straight to write_text without a terminator, so success is reported as that status and not
// as a byte count.
int attr_write_longlong(const owner& o, const char* attr, long long val) {
  const std::string text = std::to_string(val);
  const int result = write_text(o, attr, text);
  trace_access(o, "write", attr, result, text);
  return result;
}

// Reads through the integer form, which also writes the trace line. Any non-zero number counts as
// true, and *val is left alone on failure.
int attr_read_bool(const owner& o, const char* attr, bool* val) {
  long long value = 0;
  const int result = attr_read_longlong(o, attr, &value);
  if (result == 0) *val = value != 0;
  return result;
}

int attr_write_bool(const owner& o, const char* attr, bool val) { return attr_write_longlong(o, attr, val ? 1 : 0); }

// Numbers in the C locale, whatever the program's locale.
int attr_read_double(const owner& o, const char* attr, double* val) {
  // The text is kept beyond the conversion because the trace shows what was read, not the
  // converted number.
  std::string text;
  int result = read_text(o, attr, text);
  if (result == 0) {
    locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    // uselocale switches the calling thread only, so other threads keep their number format during
    // the conversion.
    locale_t previous = uselocale(c_locale);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The previous locale must be back in place before c_locale is freed; freeing a locale still
    // in use is undefined.
    uselocale(previous);
    freelocale(c_locale);
    // strtod leaves end at the start when it converted nothing. Trailing text is accepted, so
    // "-10.000000 dB" gives -10.0.
    if (end == text.c_str())
      result = -EINVAL;
    else
      *val = value;
  }
  trace_access(o, "read", attr, result, result == 0 ? text : "");
  return result;
}

int attr_write_double(const owner& o, const char* attr, double val) {
  char text[64];
  locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  locale_t previous = uselocale(c_locale);
  // %f writes six decimals, so -20.5 goes out as "-20.500000". In a locale with a decimal comma it
  // would be "-20,500000", hence the switch around this call.
  std::snprintf(text, sizeof text, "%f", val);
  uselocale(previous);
  freelocale(c_locale);
  const int result = write_text(o, attr, text);
  trace_access(o, "write", attr, result, text);
  return result;
}

// Returns a reference, and the two loops below run over that list while callbacks execute, so the
// list must not gain or lose entries meanwhile.
const std::vector<table_attr>& names(const owner& o) { return attr_list(*o.device, o.channel, o.kind); }

// Object is a template parameter so that channel and device callbacks share one loop. Values come
// through read_text, so neither a destination size nor trace_access is involved.
template <class Object, class Callback>
int read_all(const owner& o, Object* object, Callback cb, void* data) {
  for (const auto& attr : names(o)) {
    std::string text;
    if (read_text(o, attr.name.c_str(), text) < 0) continue;  // an unreadable one is left out
    // The length includes the terminator. The value pointer is good only during the callback,
    // because text is destroyed at the end of each pass.
    const int result = cb(object, attr.name.c_str(), text.c_str(), text.size() + 1, data);
    // A negative callback result stops the walk and is handed to the caller; zero and positive
    // results carry on.
    if (result < 0) return result;
  }
  return 0;
}

// The callback supplies each value: a positive length is written, zero skips the attribute, a
// negative one stops. Values written before a stop stay written.
template <class Object, class Callback>
int write_all(const owner& o, Object* object, Callback cb, void* data) {
  // One buffer serves all attributes and is not cleared between them, so the returned length alone
  // tells where a value ends.
  std::vector<char> value(4096);
  for (const auto& attr : names(o)) {
    const ssize_t length = cb(object, attr.name.c_str(), value.data(), value.size(), data);
    if (length < 0) return static_cast<int>(length);
    if (length == 0) continue;
    // The raw write strips one terminator if there is one, so a callback may count it in its
    // length or leave it out.
    const ssize_t result = attr_write_raw(o, attr.name.c_str(), value.data(), static_cast<size_t>(length));
    if (result < 0) return static_cast<int>(result);
  }
  return 0;
}

}  // namespace

// The same calls for channels and the three kinds of device attributes.
#define ATTRIBUTE_CALLS(PREFIX, OBJECT_TYPE, OWNER)                                                              \
  ssize_t PREFIX##_read(const OBJECT_TYPE* obj, const char* attr, char* dst, size_t len) {                      \
    return attr_read(OWNER, attr, dst, len);                                                                    \
  }                                                                                                             \
  ssize_t PREFIX##_write(const OBJECT_TYPE* obj, const char* attr, const char* src) {                           \
    return attr_write(OWNER, attr, src);                                                                        \
  }                                                                                                             \
  ssize_t PREFIX##_write_raw(const OBJECT_TYPE* obj, const char* attr, const void* src, size_t len) {           \
    return attr_write_raw(OWNER, attr, src, len);                                                               \
  }                                                                                                             \
  int PREFIX##_read_longlong(const OBJECT_TYPE* obj, const char* attr, long long* val) {                        \
    return attr_read_longlong(OWNER, attr, val);                                                                \
  }                                                                                                             \
  int PREFIX##_write_longlong(const OBJECT_TYPE* obj, const char* attr, long long val) {                        \
    return attr_write_longlong(OWNER, attr, val);                                                               \
  }                                                                                                             \
  int PREFIX##_read_bool(const OBJECT_TYPE* obj, const char* attr, bool* val) {                                 \
    return attr_read_bool(OWNER, attr, val);                                                                    \
  }                                                                                                             \
  int PREFIX##_write_bool(const OBJECT_TYPE* obj, const char* attr, bool val) {                                 \
    return attr_write_bool(OWNER, attr, val);                                                                   \
  }                                                                                                             \
  int PREFIX##_read_double(const OBJECT_TYPE* obj, const char* attr, double* val) {                             \
    return attr_read_double(OWNER, attr, val);                                                                  \
  }                                                                                                             \
  int PREFIX##_write_double(const OBJECT_TYPE* obj, const char* attr, double val) {                             \
    return attr_write_double(OWNER, attr, val);                                                                 \
  }

// OWNER is pasted as text into each function body, where obj names that function's own parameter.
// The four uses differ just in the object type and the attribute kind.
ATTRIBUTE_CALLS(iio_channel_attr, iio_channel, of(obj))
ATTRIBUTE_CALLS(iio_device_attr, iio_device, of(obj, attr_kind::device))
ATTRIBUTE_CALLS(iio_device_buffer_attr, iio_device, of(obj, attr_kind::buffer))
ATTRIBUTE_CALLS(iio_device_debug_attr, iio_device, of(obj, attr_kind::debug))

int iio_channel_attr_read_all(iio_channel* chn,
                              int (*cb)(iio_channel* chn, const char* attr, const char* val, size_t len, void* d),
                              void* data) {
  return read_all(of(chn), chn, cb, data);
}

int iio_channel_attr_write_all(iio_channel* chn,
                               ssize_t (*cb)(iio_channel* chn, const char* attr, void* buf, size_t len, void* d),
                               void* data) {
  return write_all(of(chn), chn, cb, data);
}

// Kept apart from ATTRIBUTE_CALLS because the callback types name the object type. The channel
// pair is written out above, and KIND is all that varies between the device sets.
#define DEVICE_ALL_CALLS(PREFIX, KIND)                                                                           \
  int PREFIX##_read_all(iio_device* dev,                                                                        \
                        int (*cb)(iio_device* dev, const char* attr, const char* value, size_t len, void* d),   \
                        void* data) {                                                                           \
    return read_all(of(dev, KIND), dev, cb, data);                                                              \
  }                                                                                                             \
  int PREFIX##_write_all(iio_device* dev,                                                                       \
                         ssize_t (*cb)(iio_device* dev, const char* attr, void* buf, size_t len, void* d),      \
                         void* data) {                                                                          \
    return write_all(of(dev, KIND), dev, cb, data);                                                             \
  }

DEVICE_ALL_CALLS(iio_device_attr, attr_kind::device)
DEVICE_ALL_CALLS(iio_device_buffer_attr, attr_kind::buffer)
DEVICE_ALL_CALLS(iio_device_debug_attr, attr_kind::debug)
