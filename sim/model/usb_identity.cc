// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/usb_identity.h"

#include <cstdio>

namespace iiosim {

namespace {

// The Pluto's own descriptors; its IIO function is interface 5, after the
// network, storage and serial functions.
constexpr usb_identity kPluto{0x0456, 0xb673, "Analog Devices Inc.", "PlutoSDR (ADALM-PLUTO)", 1, 2, 5};

}  // namespace

const usb_identity* usb_identity_of(std::string_view board_name) {
  return board_name == "pluto" ? &kPluto : nullptr;
}

std::string usb_id_text(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
  return text;
}

std::string usb_description(const usb_identity& usb, std::string_view serial) {
  return usb_id_text(usb.vendor_id) + ":" + usb_id_text(usb.product_id) + " (" + usb.manufacturer + " " +
         usb.product + "), serial=" + std::string(serial);
}

std::string usb_uri(const usb_identity& usb) {
  return "usb:" + std::to_string(usb.bus) + "." + std::to_string(usb.address) + "." + std::to_string(usb.interface);
}

}  // namespace iiosim
