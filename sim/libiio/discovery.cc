// SPDX-License-Identifier: GPL-2.0-or-later
#include "libiio/discovery.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "host/settings.h"
#include "model/usb_identity.h"

namespace iiosim {

namespace {

constexpr std::string_view kDefaultBackends = "usb,local,ip";
constexpr std::string_view kDefaultBackendsUsbBoard = "usb,ip";

std::vector<std::string_view> backend_tokens(std::string_view list) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = list.find_first_of(":,", at);
    const std::string_view token = list.substr(at, end == std::string_view::npos ? end : end - at);
    if (!token.empty()) tokens.push_back(token);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return tokens;
}

// One to four hex digits, as a USB id in a usb=VID:PID filter.
std::optional<std::uint16_t> usb_id(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// The "(NAME,NAME,... on MODEL)" of libiio's local backend, with the
// device-tree model that the board's context names.
std::string local_description(const board_table& board) {
  std::string names;
  for (const table_device& device : board.devices)
    if (!device.name.empty()) names += (names.empty() ? "" : ",") + device.name;
  for (const auto& [name, value] : board.context_attrs)
    if (name == "hw_model") return "(" + names + " on " + value + ")";
  return "(Local IIO devices)";
}

std::string context_attr(const board_table& board, std::string_view wanted) {
  for (const auto& [name, value] : board.context_attrs)
    if (name == wanted) return value;
  return {};
}

}  // namespace

ssize_t scan_backends(const char* backends, std::vector<found_context>& found) {
  found.clear();
  const sim_settings settings = read_settings_from_environment().settings;
  const usb_identity* usb = settings.board != nullptr ? usb_identity_of(settings.board_name) : nullptr;
  // A PC sees a Pluto once, on USB: the default scan leaves its local:
  // entry out, so clients that take the only context found (iio_info -a)
  // find one. local: still opens it, and a scan asked for "local" lists it.
  const std::string_view defaults = usb != nullptr ? kDefaultBackendsUsbBoard : kDefaultBackends;
  const std::vector<std::string_view> tokens = backend_tokens(backends != nullptr ? backends : defaults);
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string_view token = tokens[k];
    if (token == "local") {
      found.push_back({settings.board != nullptr ? local_description(*settings.board) : "(Local IIO devices)",
                       "local:"});
    } else if (token == "usb" || token.substr(0, 4) == "usb=") {
      // The filter's product id is the token after the vendor's.
      bool matches = true;
      if (token != "usb") {
        const auto vendor = usb_id(token.substr(4));
        const auto product = k + 1 < tokens.size() ? usb_id(tokens[++k]) : std::nullopt;
        if (!vendor || !product) return found.clear(), -EINVAL;
        matches = usb != nullptr && *vendor == usb->vendor_id && *product == usb->product_id;
      }
      if (usb != nullptr && matches)
        found.push_back({usb_description(*usb, context_attr(*settings.board, "hw_serial")), usb_uri(*usb)});
    } else if (token == "ip") {
      // No network here: no DNS-SD host answers.
    } else {
      return found.clear(), -ENODEV;
    }
  }
  return static_cast<ssize_t>(found.size());
}

bool parse_usb_address(std::string_view text, usb_address& address) {
  unsigned* const fields[] = {&address.bus, &address.address, &address.interface};
  address.interface = 0;
  size_t field = 0;
  size_t at = 0;
  for (;; ++field) {
    if (field == 3) return false;
    size_t end = at;
    unsigned value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[end] - '0');
      if (value > 255) return false;
      ++end;
    }
    if (end == at) return false;
    *fields[field] = value;
    if (end == text.size()) return field >= 1;
    if (text[end] != '.') return false;
    at = end + 1;
  }
}

}  // namespace iiosim
