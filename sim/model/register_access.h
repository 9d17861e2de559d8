// SPDX-License-Identifier: GPL-2.0-or-later
// The register file behind a device's debug attribute direct_reg_access,
// as the kernel and the device's driver read it: the text written, which
// registers an address reaches, and what a register keeps of a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace iiosim {

// The drivers whose register rules differ.
enum class register_driver {
  plain,        // one register file of 32-bit registers, by address
  transceiver,  // ad9361-phy: its SPI registers
  adc_core,     // cf-ad9361-lpc: its own registers with bit 31, else the transceiver's
  dac_core,     // cf-ad9361-dds-core-lpc: its own registers only
};

register_driver register_driver_of(std::string_view device_name);

// What a write of direct_reg_access says, scanned as the kernel scans it
// ("%i %i" over the first 79 bytes): "ADDR" selects a register, "ADDR
// VALUE" selects and writes it. Each number as C's %i takes it (0x hex,
// 0 octal, else decimal, an optional '-'), kept to 32 bits.
struct register_command {
  int fields = 0;  // 0: the write is refused (-EINVAL)
  std::uint32_t address = 0;
  std::uint32_t value = 0;
};

register_command scan_register_command(std::string_view text);

// The registers an address reaches.
enum class register_bank {
  own,   // the device's own file (plain drivers, the streaming cores' registers)
  spi,   // the transceiver's SPI registers: 10-bit addresses, 8-bit values
};

struct register_place {
  register_bank bank = register_bank::own;
  std::uint32_t offset = 0;
};

// Where ADDRESS goes on a device of DRIVER: 0, or -EINVAL where the driver
// refuses it (a DAC core register, bit 31, not 4-byte aligned or past the
// core's 4 KiB).
int place_register(register_driver driver, std::uint32_t address, register_place& place);

// What a register of BANK keeps of a written value.
std::uint32_t stored_register_value(register_bank bank, std::uint32_t value);

// The read text, "0x%X".
std::string register_text(std::uint32_t value);

}  // namespace iiosim
