// SPDX-License-Identifier: GPL-2.0-or-later
// libiio entry points: attributes of channels and devices (device, buffer
// and debug attributes), in every typed form, with libiio's return
// conventions. Channel attribute accesses are traced.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/attr_access.h"
#include "libiio/entry_guard.h"
#include "model/value_text.h"

using namespace iiosim;

namespace {

// One attribute owner: a channel, or a device with the kind of attribute.
struct owner {
  // Set by both forms of of(). It is non-const because attribute writes and saving the state go
  // through it, and its context is where trace lines are sent.
  iio_device* device;
  // Null for device, buffer and debug attributes. Code that reads the channel's id or direction
  // must first know that kind is channel.
  const iio_channel* channel;
  // Picks the attribute list together with the channel, and also the form of the trace line.
  attr_kind kind;
};

// A channel handle is enough: its device pointer leads to the device and from there to the
// context.
owner of(const iio_channel* chn) { return {chn->device, chn, attr_kind::channel}; }
// The public calls take a const device even for writes, while owner needs a mutable one, hence the
// const_cast.
owner of(const iio_device* dev, attr_kind kind) { return {const_cast<iio_device*>(dev), nullptr, kind}; }

// Only for channel owners, since it dereferences o.channel. The value is appended by the caller,
// so a successful integer read ends in "-> 0 = 2500000". A null attr is shown as an empty name,
// because appending a null char pointer to a std::string is undefined.
std::string trace_head(const char* operation, const owner& o, const char* attr, long long result) {
  return std::string(operation) + " " + o.device->key + " " + o.channel->id + " " + direction_word(o.channel->output) +
         " " + (attr ? attr : "") + " -> " + std::to_string(result) + " = ";
}

// The channel kind does not get here, because trace_access handles it first; the default therefore
// stands for plain device attributes.
const char* kind_word(attr_kind kind) {
  switch (kind) {
    case attr_kind::buffer: return "buffer";
    case attr_kind::debug: return "debug";
    default: return "device";
  }
}

// A device's own attributes get "read-attr"/"write-attr" lines with the kind.
void trace_access(const owner& o, const char* operation, const char* attr, long long result, const std::string& shown) {
  // This test must come before anything else: trace_head reads the channel, which is null for the
  // other kinds.
  if (o.kind == attr_kind::channel) {
    trace_line(o.device->context, trace_head(operation, o, attr, result) + shown);
    return;
  }
  // A failed debug read with -EINVAL comes out as "read-attr", the device key, "debug", the name
  // and "-> -22 = " with nothing after it.
  trace_line(o.device->context, std::string(operation) + "-attr " + o.device->key + " " + kind_word(o.kind) + " " +
                                    (attr ? attr : "") + " -> " + std::to_string(result) + " = " + shown);
}

// Returns 0 once text is filled; callers test for exactly that before using it. The typed calls
// have no block form, so a null name ends here as -EINVAL, while attr_read and attr_write_raw
// divert a null name to the block functions earlier.
int read_text(const owner& o, const char* attr, std::string& text) {
  if (attr == nullptr) return -EINVAL;
  return read_attr(*o.device, o.channel, o.kind, attr, text);
}

// save is false only for writes made from a block, so that write_block can save once at the end
// instead of after each attribute.
int write_text(const owner& o, const char* attr, std::string_view text, bool save = true) {
  if (attr == nullptr) return -EINVAL;
  return write_attr(*o.device, o.channel, o.kind, attr, text, save);
}

// The order of this list is the layout of a block. Entries carry no names, so reader and writer
// pair values with attributes purely by walking this list the same way.
const std::vector<table_attr>& names(const owner& o) { return attr_list(*o.device, o.channel, o.kind); }

// libiio's block form of all of an owner's attributes (a null name): per
// attribute, in the owner's order, a 32-bit big-endian length and that many
// bytes, padded to a multiple of 4. In a read a negative length is the
// attribute's error and no bytes follow; in a write a length of 0 or less
// leaves the attribute alone.
constexpr size_t kBlockHead = 4;
// Rounds up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, 8 stays 8 and 0 stays 0.
constexpr size_t padded(size_t length) { return (length + 3) / 4 * 4; }

// Most significant byte first, with shifts of 24, 16, 8 and 0. An error goes through as its two's
// complement bits: -22 becomes FF FF FF EA.
void put_length(char* at, std::int32_t length) {
  const auto bits = static_cast<std::uint32_t>(length);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(bits >> (24 - 8 * i));
}

// The inverse of put_length. Each byte is widened as unsigned char, since a negative char would
// sign-extend and overwrite the bits already gathered.
std::int32_t get_length(const char* at) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 8 | static_cast<unsigned char>(at[i]);
  return static_cast<std::int32_t>(bits);
}

// Declared ahead because the calls go both ways: a null name sends attr_read to read_block, which
// calls attr_read again with real names, so the recursion is one level deep.
ssize_t attr_read(const owner& o, const char* attr, char* dst, size_t len);
// The default for save belongs to this declaration; the definition further down must not repeat
// it.
ssize_t attr_write_raw(const owner& o, const char* attr, const void* src, size_t len, bool save = true);

// As many attributes as `len` holds; one that does not fit reads -EFBIG.
ssize_t read_block(const owner& o, char* dst, size_t len) {
  size_t used = 0;
  for (const auto& attr : names(o)) {
    // The attributes that no longer have room for a length are simply absent from the result, so a
    // short buffer yields a shorter count and not an error.
    if (len - used < kBlockHead) break;
    // The value is read straight into its final place behind a gap of four bytes; the length is
    // filled in afterwards, when the result is known. Going through attr_read also gives each
    // attribute its own trace line.
    const ssize_t result = attr_read(o, attr.name.c_str(), dst + used + kBlockHead, len - used - kBlockHead);
    put_length(dst + used, static_cast<std::int32_t>(result));
    used += kBlockHead;
    if (result > 0) {
      // The padding of the last value may not fit. With len 10 and a first value of 5 bytes, the
      // padded end would be 4 + 8 = 12; it is cut to 10 and one zero byte is written. This keeps
      // used within len, so len - used cannot wrap.
      const size_t end = std::min(len, used + padded(static_cast<size_t>(result)));
      std::memset(dst + used + result, 0, end - used - static_cast<size_t>(result));  // the padding
      used = end;
    }
  }
  return static_cast<ssize_t>(used);
}

// The whole block is checked before anything is written: one entry per
// attribute, each length within what follows, nothing left over. Then each
// attribute with data is written; as in libiio's local backend, a refused
// value does not fail the block (read it back to see). The state file is
// saved once, after the block.
ssize_t write_block(const owner& o, const char* src, size_t len) {
  const auto& attrs = names(o);
  size_t at = 0;
  for (size_t i = 0; i < attrs.size(); ++i) {
    // at never passes len in this loop, so the unsigned subtraction cannot wrap.
    if (len - at < kBlockHead) return -EINVAL;
    const std::int32_t length = get_length(src + at);
    at += kBlockHead;
    if (length > 0) {
      // The padding has to be present as well: a last value of 5 bytes needs 8 bytes after its
      // length. Comparing with what remains avoids adding an untested length to at.
      if (padded(static_cast<size_t>(length)) > len - at) return -EINVAL;
      at += padded(static_cast<size_t>(length));
    }
  }
  if (at != len) return -EINVAL;
  // The second pass starts again from the first entry; up to here nothing has been written.
  at = 0;
  bool changed = false;
  for (const auto& attr : attrs) {
    const std::int32_t length = get_length(src + at);
    at += kBlockHead;
    if (length <= 0) continue;
    if (padded(static_cast<size_t>(length)) > len - at) break;  // changed under us since the check
    // The compound assignment always evaluates its right side, so a success earlier in the block
    // does not skip later writes. One accepted value is enough to make the save below necessary.
    changed |= attr_write_raw(o, attr.name.c_str(), src + at, static_cast<size_t>(length), false) >= 0;
    at += padded(static_cast<size_t>(length));
  }
  if (changed) save_values(*o.device->context);
  // The full length is returned even if values were refused, so callers cannot tell from it which
  // ones took effect.
  return static_cast<ssize_t>(len);
}

// Reads the whole text first, then lets copy_read_text turn it into a byte count or an error for
// the caller's buffer. The trace shows a value only if both steps succeeded, with newlines escaped
// so that it stays on one line.
ssize_t attr_read(const owner& o, const char* attr, char* dst, size_t len) {
  if (attr == nullptr) return read_block(o, dst, len);
  std::string text;
  ssize_t result = read_text(o, attr, text);
  if (result == 0) result = copy_read_text(text, dst, len);
  trace_access(o, "read", attr, result, result < 0 ? "" : trace_value(text));
  return result;
}

// Success is reported as the full len, terminator included, although the terminator is stripped
// from the value. Writing "1" through attr_write passes len 2, stores "1" and returns 2.
ssize_t attr_write_raw(const owner& o, const char* attr, const void* src, size_t len, bool save) {
  if (attr == nullptr) return write_block(o, static_cast<const char*>(src), len);
  std::string_view text(static_cast<const char*>(src), len);
  // The terminator that iio_*_attr_write sends along is no part of the
  // value, but it is part of the one sysfs write.
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // The limit applies to len as passed, terminator counted. A longer write is refused without
  // reaching write_text, but is still traced.
  const int status = len > kSysfsPageBytes ? -EINVAL : write_text(o, attr, text, save);
  const ssize_t result = status < 0 ? status : static_cast<ssize_t>(len);
  trace_access(o, "write", attr, result, trace_value(text));
  return result;
}

// Needs a terminated string. The terminator is counted in the length, so "1000000" returns 8 on
// success.
ssize_t attr_write(const owner& o, const char* attr, const char* src) {
  return attr_write_raw(o, attr, src, std::strlen(src) + 1);
}

// On failure *val is left untouched. The trace shows the parsed number, not the attribute's raw
// text.
int attr_read_longlong(const owner& o, const char* attr, long long* val) {
  std::string text;
  int result = read_text(o, attr, text);
  std::string shown;
  if (result == 0) {
    // An attribute can be readable and still not be a number; that turns a successful read into
    // -EINVAL.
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

// Passes on the status of write_text, not a byte count as attr_write_raw does.
int attr_write_longlong(const owner& o, const char* attr, long long val) {
  const std::string text = std::to_string(val);
  const int result = write_text(o, attr, text);
  trace_access(o, "write", attr, result, text);
  return result;
}

// Any nonzero number is true, so 2 reads as true. The local value keeps *val unchanged on failure,
// and the trace line comes from the integer read.
int attr_read_bool(const owner& o, const char* attr, bool* val) {
  long long value = 0;
  const int result = attr_read_longlong(o, attr, &value);
  if (result == 0) *val = value != 0;
  return result;
}

// The attribute receives the text "1" or "0".
int attr_write_bool(const owner& o, const char* attr, bool val) { return attr_write_longlong(o, attr, val ? 1 : 0); }

// Numbers in the C locale, whatever the program's locale.
int attr_read_double(const owner& o, const char* attr, double* val) {
  std::string text;
  int result = read_text(o, attr, text);
  if (result == 0) {
    // In a locale with a decimal comma, strtod would stop at the point and read "2.5" as 2.
    // uselocale changes only the calling thread, so other threads keep their own number format.
    locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    locale_t previous = uselocale(c_locale);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The previous locale must be back in force before c_locale is freed, as a locale in use may
    // not be freed.
    uselocale(previous);
    freelocale(c_locale);
    // Only text with no leading number fails. Anything after the number is ignored, so a value
    // with a unit such as "71.0 dB" reads as 71.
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
  // Six decimals in the C locale: 2.5 is written as "2.500000", with a point under every program
  // locale.
  std::snprintf(text, sizeof text, "%f", val);
  uselocale(previous);
  freelocale(c_locale);
  const int result = write_text(o, attr, text);
  trace_access(o, "write", attr, result, text);
  return result;
}

// The _all calls go through the block form, as libiio's do, in a block as
// large as libiio's.
constexpr size_t kAllBlockBytes = 1 << 20;

// Reads every attribute into one block before the first callback runs, so the callback sees values
// gathered beforehand. Object is only handed through to the callback.
template <class Object, class Callback>
int read_all(const owner& o, Object* object, Callback cb, void* data) {
  // Kept on the heap, as a megabyte is a lot for a thread's stack.
  std::vector<char> block(kAllBlockBytes);
  const ssize_t length = read_block(o, block.data(), block.size());
  size_t at = 0;
  for (const auto& attr : names(o)) {
    // read_block may have stopped early for lack of room; the walk then ends at the same
    // attribute.
    if (static_cast<size_t>(length) - at < kBlockHead) break;
    const std::int32_t value_length = get_length(block.data() + at);
    at += kBlockHead;
    if (value_length <= 0) continue;  // an unreadable one is left out
    if (static_cast<size_t>(value_length) > static_cast<size_t>(length) - at) break;
    // The value pointer is valid only during the callback, since the block is freed on return. A
    // negative result ends the walk and becomes the call's result; zero and positive ones continue
    // it.
    const int result = cb(object, attr.name.c_str(), block.data() + at, static_cast<size_t>(value_length), data);
    if (result < 0) return result;
    at += padded(static_cast<size_t>(value_length));
  }
  return 0;
}

// The callback writes a value into the room it is given and returns its
// length (0: leave the attribute alone).
template <class Object, class Callback>
int write_all(const owner& o, Object* object, Callback cb, void* data) {
  // The vector starts out zeroed, so padding the callback does not touch is zero.
  std::vector<char> block(kAllBlockBytes);
  size_t at = 0;
  for (const auto& attr : names(o)) {
    if (block.size() - at < kBlockHead) return -EFBIG;
    const size_t room = block.size() - at - kBlockHead;
    const ssize_t length = cb(object, attr.name.c_str(), block.data() + at + kBlockHead, room, data);
    // All callbacks run before write_block, so one that fails here leaves every attribute
    // unwritten.
    if (length < 0) return static_cast<int>(length);
    // A length beyond the room offered cannot describe data in the block, so it is refused before
    // it is stored.
    if (static_cast<size_t>(length) > room) return -EINVAL;
    put_length(block.data() + at, static_cast<std::int32_t>(length));
    at += kBlockHead + padded(static_cast<size_t>(length));
    // A value can fit while its padding does not. Stopping here also keeps the subtraction at the
    // top of the next round from wrapping.
    if (at > block.size()) return -EFBIG;
  }
  // Passing at and not the block's size matters: write_block refuses leftover bytes. Its positive
  // length becomes 0 for the caller.
  const ssize_t result = write_block(o, block.data(), at);
  return result < 0 ? static_cast<int>(result) : 0;
}

}  // namespace

// The same calls for channels and the three kinds of device attributes.
#define ATTRIBUTE_CALLS(PREFIX, OBJECT_TYPE, OWNER)                                                              \
  ssize_t PREFIX##_read(const OBJECT_TYPE* obj, const char* attr, char* dst, size_t len) {                       \
    return guarded([&] { return attr_read(OWNER, attr, dst, len); });                                            \
  }                                                                                                              \
  ssize_t PREFIX##_write(const OBJECT_TYPE* obj, const char* attr, const char* src) {                            \
    return guarded([&] { return attr_write(OWNER, attr, src); });                                                \
  }                                                                                                              \
  ssize_t PREFIX##_write_raw(const OBJECT_TYPE* obj, const char* attr, const void* src, size_t len) {            \
    return guarded([&] { return attr_write_raw(OWNER, attr, src, len); });                                       \
  }                                                                                                              \
  int PREFIX##_read_longlong(const OBJECT_TYPE* obj, const char* attr, long long* val) {                         \
    return guarded([&] { return attr_read_longlong(OWNER, attr, val); });                                        \
  }                                                                                                              \
  int PREFIX##_write_longlong(const OBJECT_TYPE* obj, const char* attr, long long val) {                         \
    return guarded([&] { return attr_write_longlong(OWNER, attr, val); });                                       \
  }                                                                                                              \
  int PREFIX##_read_bool(const OBJECT_TYPE* obj, const char* attr, bool* val) {                                  \
    return guarded([&] { return attr_read_bool(OWNER, attr, val); });                                            \
  }                                                                                                              \
  int PREFIX##_write_bool(const OBJECT_TYPE* obj, const char* attr, bool val) {                                  \
    return guarded([&] { return attr_write_bool(OWNER, attr, val); });                                           \
  }                                                                                                              \
  int PREFIX##_read_double(const OBJECT_TYPE* obj, const char* attr, double* val) {                              \
    return guarded([&] { return attr_read_double(OWNER, attr, val); });                                          \
  }                                                                                                              \
  int PREFIX##_write_double(const OBJECT_TYPE* obj, const char* attr, double val) {                              \
    return guarded([&] { return attr_write_double(OWNER, attr, val); });                                         \
  }

// OWNER is pasted into each generated function, so the expressions here refer to the macro's own
// parameter obj. The same nine calls result for each prefix, differing only in the owner they
// build.
ATTRIBUTE_CALLS(iio_channel_attr, iio_channel, of(obj))
ATTRIBUTE_CALLS(iio_device_attr, iio_device, of(obj, attr_kind::device))
ATTRIBUTE_CALLS(iio_device_buffer_attr, iio_device, of(obj, attr_kind::buffer))
ATTRIBUTE_CALLS(iio_device_debug_attr, iio_device, of(obj, attr_kind::debug))

int iio_channel_attr_read_all(iio_channel* chn,
                              int (*cb)(iio_channel* chn, const char* attr, const char* val, size_t len, void* d),
                              void* data) {
  return guarded([&] { return read_all(of(chn), chn, cb, data); });
}

int iio_channel_attr_write_all(iio_channel* chn,
                               ssize_t (*cb)(iio_channel* chn, const char* attr, void* buf, size_t len, void* d),
                               void* data) {
  return guarded([&] { return write_all(of(chn), chn, cb, data); });
}

// Separate from the channel pair above because the owner of a device attribute also needs its
// kind.
#define DEVICE_ALL_CALLS(PREFIX, KIND)                                                                           \
  int PREFIX##_read_all(iio_device* dev,                                                                         \
                        int (*cb)(iio_device* dev, const char* attr, const char* value, size_t len, void* d),    \
                        void* data) {                                                                            \
    return guarded([&] { return read_all(of(dev, KIND), dev, cb, data); });                                      \
  }                                                                                                              \
  int PREFIX##_write_all(iio_device* dev,                                                                        \
                         ssize_t (*cb)(iio_device* dev, const char* attr, void* buf, size_t len, void* d),       \
                         void* data) {                                                                           \
    return guarded([&] { return write_all(of(dev, KIND), dev, cb, data); });                                     \
  }

// Prefix and kind must match, since the kind alone decides which of the device's attribute lists
// is walked.
DEVICE_ALL_CALLS(iio_device_attr, attr_kind::device)
DEVICE_ALL_CALLS(iio_device_buffer_attr, attr_kind::buffer)
DEVICE_ALL_CALLS(iio_device_debug_attr, attr_kind::debug)
