// SPDX-License-Identifier: GPL-2.0-or-later
// What libiio's scan finds of the simulated board, and the usb: URIs
// that reach it, read as libiio's USB backend reads them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace iiosim {

struct found_context {
  std::string description;
  std::string uri;
};

// Scans the backends named (libiio's list: "local", "usb", "usb=VID:PID"
// and "ip", separated by ',' or ':'; null: "usb,local,ip") for the board
// that the environment sets. The number found, or -EINVAL for a VID:PID
// that does not parse, -ENODEV for a backend libiio does not know.
ssize_t scan_backends(const char* backends, std::vector<found_context>& found);

struct usb_address {
  unsigned bus = 0;
  unsigned address = 0;
  unsigned interface = 0;
};

// "BUS.ADDRESS[.INTERFACE]" after "usb:", each a decimal number up to 255
// (the interface 0 when left out); false where libiio calls it a bad URI.
bool parse_usb_address(std::string_view text, usb_address& address);

}  // namespace iiosim
