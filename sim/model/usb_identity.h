// SPDX-License-Identifier: GPL-2.0-or-later
// How a board shows itself on USB: the Pluto is a USB device with its IIO
// interface; the evaluation board sits on its carrier and has none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace iiosim {

struct usb_identity {
  std::uint16_t vendor_id;
  std::uint16_t product_id;
  const char* manufacturer;
  const char* product;
  // Where the simulated host sees it: bus, device address, and the
  // number of the interface that speaks IIO.
  unsigned bus;
  unsigned address;
  unsigned interface;
};

// The board's identity on USB; nullptr for a board reached only as local:.
const usb_identity* usb_identity_of(std::string_view board_name);

// A scan entry as libiio's USB backend writes it:
// "0456:b673 (Analog Devices Inc. PlutoSDR (ADALM-PLUTO)), serial=..."
std::string usb_description(const usb_identity& usb, std::string_view serial);

// "usb:BUS.ADDRESS.INTERFACE"
std::string usb_uri(const usb_identity& usb);

// "%04x", as the USB backend shows ids.
std::string usb_id_text(std::uint16_t id);

}  // namespace iiosim
