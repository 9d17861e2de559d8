// SPDX-License-Identifier: GPL-2.0-or-later
// 64-bit directory offsets, before any header: a 32-bit build's readdir
// fails on the offsets of a 64-bit kernel's file systems otherwise.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "failure_reason.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "run_control.h"

namespace {

// The sysfs entries of IIO devices ("iio:device0", ...), sorted; false when
// the folder cannot be read, with errno set.
bool iio_device_entries(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (const dirent* entry = readdir(dir))
    if (std::strncmp(entry->d_name, "iio:device", 10) == 0) names->push_back(entry->d_name);
  // A listing cut short is no proof that the folder is empty.
  const int err = errno;
  closedir(dir);
  std::sort(names->begin(), names->end());
  errno = err;
  return err == 0;
}

// `node` when this process may not both read and write it; "" otherwise
// (a missing node included: that is not a permission matter).
std::string out_of_reach(const std::string& node) {
  if (access(node.c_str(), R_OK | W_OK) == 0) return "";
  return errno == EACCES || errno == EPERM ? node : "";
}

}  // namespace

std::string name_list(const std::vector<std::string>& names) {
  // Longer lists end in "and N more": the reason stays one line.
  constexpr size_t kNamesShown = 16;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesShown) text += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return text;
}

std::string shown_bytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\t') shown += "\\t";
    else if (c == '\\') shown += "\\\\";
    else if (c < 0x20 || c >= 0x7f) shown += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    else shown += static_cast<char>(c);
  }
  return shown;
}

void print_reason(const std::string& text) {
  std::fprintf(stderr, "%sReason: %s\n", edition_error_marker, shown_bytes(text).c_str());
}

std::string errno_text(int err) {
  if (err == 0) return "no error number given";
  return std::strerror(err);
}

std::string file_open_reason(const char* path, int err) {
  std::string text = errno_text(err);
  const size_t length = path != nullptr ? std::strlen(path) : 0;
  if (err != ENOENT || length == 0) return text;
  switch (path[length - 1]) {
    case '\r': return text + "; the name ends with a carriage return";
    case ' ': return text + "; the name ends with a blank";
    case '\t': return text + "; the name ends with a tab";
    default: return text;
  }
}

std::string libiio_error_text(long long result) {
  // Beyond the int range no error number is meant; negating it could overflow.
  if (result >= 0 || result < -INT_MAX) return "Unknown error " + std::to_string(result);
  return errno_text(static_cast<int>(-result));
}

std::string local_context_hint(const std::string& sysfs_devices, const std::string& dev_dir) {
  std::vector<std::string> devices;
  if (!iio_device_entries(sysfs_devices, &devices)) {
    if (errno == ENOENT || errno == ENOTDIR)
      return "no IIO devices found: " + sysfs_devices + " is missing (no IIO driver loaded)";
    if (errno == EACCES || errno == EPERM) return "no permission to read " + sysfs_devices;
    return "";
  }
  if (devices.empty()) return "no IIO devices found: " + sysfs_devices + " lists none (the AD9361 driver not loaded)";
  std::vector<std::string> denied;
  for (const std::string& name : devices)
    if (const std::string node = out_of_reach(dev_dir + "/" + name); !node.empty()) denied.push_back(node);
  if (!denied.empty()) return "no read and write permission on " + name_list(denied);
  return "";
}

std::string local_context_reason(int err) {
  std::string text = errno_text(err);
  // Only errors that a missing or closed device folder gives; others (no
  // memory, say) have causes of their own.
  if (err == 0 || err == ENOENT || err == ENODEV || err == ENXIO || err == EACCES || err == EPERM) {
    const std::string hint = local_context_hint("/sys/bus/iio/devices", "/dev");
    if (!hint.empty()) text += "; " + hint;
  }
  return text;
}

std::string buffer_failure_reason(const std::string& device_id, int err, const std::string& dev_dir) {
  std::string text = errno_text(err);
  if ((err == EACCES || err == EPERM) && !out_of_reach(dev_dir + "/" + device_id).empty())
    text += "; no read and write permission on " + dev_dir + "/" + device_id;
  return text;
}
