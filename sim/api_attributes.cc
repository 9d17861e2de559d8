// libiio entry points: channel attributes, with libiio's return conventions.
#include <cerrno>
#include <cstring>

#include "objects.h"
#include "state_file.h"
#include "value_text.h"

using namespace iiosim;

namespace {

std::string attribute_key(const iio_channel* chn, const char* attr) {
  return channel_path(chn->device->id, chn->id, chn->output) + "/" + attr;
}

std::string trace_head(const char* operation, const iio_channel* chn, const char* attr, long long result) {
  return std::string(operation) + " " + chn->device->id + " " + chn->id + " " + direction_word(chn->output) + " " +
         attr + " -> " + std::to_string(result) + " = ";
}

// 0 when the board takes the value, else -errno. An accepted value is
// kept in the state file at once.
int write_text(const iio_channel* chn, const char* attr, const char* text) {
  iio_context* context = chn->device->context;
  const auto& refused = context->settings.faults.refused_writes;
  if (auto fault = refused.find(attribute_key(chn, attr)); fault != refused.end()) return -fault->second;
  const auto id = find_attribute(chn->device->id, chn->id, chn->output, attr);
  if (!id) return -ENOENT;
  const int result = write_attribute(context->values, *id, text);
  if (result == 0 && !context->settings.state_path.empty()) {
    const std::string error = save_state(context->settings.state_path, context->values);
    if (!error.empty()) report("IIOSIM_STATE: cannot save: " + error);
  }
  return result;
}

int read_text(const iio_channel* chn, const char* attr, std::string& text) {
  const iio_context* context = chn->device->context;
  const auto& failing = context->settings.faults.failed_reads;
  if (auto fault = failing.find(attribute_key(chn, attr)); fault != failing.end()) return -fault->second;
  const auto id = find_attribute(chn->device->id, chn->id, chn->output, attr);
  if (!id) return -ENOENT;
  text = read_attribute(context->values, *id);
  return 0;
}

}  // namespace

ssize_t iio_channel_attr_write(const iio_channel* chn, const char* attr, const char* src) {
  const int status = write_text(chn, attr, src);
  const ssize_t result = status < 0 ? status : static_cast<ssize_t>(std::strlen(src) + 1);
  trace_line(chn->device->context, trace_head("write", chn, attr, result) + trace_value(src));
  return result;
}

int iio_channel_attr_write_longlong(const iio_channel* chn, const char* attr, long long val) {
  const std::string text = std::to_string(val);
  const int result = write_text(chn, attr, text.c_str());
  trace_line(chn->device->context, trace_head("write", chn, attr, result) + text);
  return result;
}

ssize_t iio_channel_attr_read(const iio_channel* chn, const char* attr, char* dst, size_t len) {
  std::string text;
  ssize_t result = read_text(chn, attr, text);
  if (result == 0) {
    const size_t needed = text.size() + 1;
    if (needed > len) {
      result = -EFBIG;
    } else {
      std::memcpy(dst, text.c_str(), needed);
      result = static_cast<ssize_t>(needed);
    }
  }
  trace_line(chn->device->context, trace_head("read", chn, attr, result) + (result < 0 ? "" : trace_value(text)));
  return result;
}

int iio_channel_attr_read_longlong(const iio_channel* chn, const char* attr, long long* val) {
  std::string text;
  int result = read_text(chn, attr, text);
  std::string shown;
  if (result == 0) {
    if (const auto value = parse_longlong_like_libiio(text)) {
      *val = *value;
      shown = std::to_string(*value);
    } else {
      result = -EINVAL;
    }
  }
  trace_line(chn->device->context, trace_head("read", chn, attr, result) + shown);
  return result;
}
