// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/register_access.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace iiosim {

namespace {

// The FPGA cores' registers are addressed with this bit; the offset is
// the low 16 bits.
constexpr std::uint32_t kCoreRegisterBit = 0x80000000u;
constexpr std::uint32_t kCoreOffsetMask = 0xffffu;
constexpr std::uint32_t kDacCoreBytes = 0x1000;  // the DAC core's register space
constexpr std::uint32_t kSpiAddressMask = 0x3ffu;
constexpr std::size_t kKernelTextBytes = 79;  // what the debugfs file takes of one write

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// One "%i": blanks skipped, an optional '-' before a digit, the base from
// the prefix; the digits of that base, the value wrapping to 32 bits.
bool scan_number(std::string_view text, std::size_t& at, std::uint32_t& value) {
  while (at < text.size() && is_space(text[at])) ++at;
  std::size_t next = at;
  const bool negative = next < text.size() && text[next] == '-';
  if (negative) ++next;
  if (next >= text.size() || text[next] < '0' || text[next] > '9') return false;
  unsigned base = 10;
  if (text[next] == '0') {
    base = 8;
    if (next + 2 < text.size() && (text[next + 1] == 'x' || text[next + 1] == 'X') &&
        digit_value(text[next + 2]) < 16) {
      base = 16;
      next += 2;
    }
  }
  std::uint32_t number = 0;
  while (next < text.size() && digit_value(text[next]) < static_cast<int>(base))
    number = number * base + static_cast<std::uint32_t>(digit_value(text[next++]));
  value = negative ? 0u - number : number;
  at = next;
  return true;
}

}  // namespace

register_driver register_driver_of(std::string_view device_name) {
  if (device_name == "ad9361-phy") return register_driver::transceiver;
  if (device_name == "cf-ad9361-lpc") return register_driver::adc_core;
  if (device_name == "cf-ad9361-dds-core-lpc") return register_driver::dac_core;
  return register_driver::plain;
}

register_command scan_register_command(std::string_view text) {
  text = text.substr(0, kKernelTextBytes);
  register_command command;
  std::size_t at = 0;
  if (!scan_number(text, at, command.address)) return command;
  command.fields = 1;
  if (scan_number(text, at, command.value)) command.fields = 2;
  return command;
}

int place_register(register_driver driver, std::uint32_t address, register_place& place) {
  const bool core = (address & kCoreRegisterBit) != 0;
  switch (driver) {
    case register_driver::plain:
      place = {register_bank::own, address};
      return 0;
    case register_driver::transceiver:
      place = {register_bank::spi, address & kSpiAddressMask};
      return 0;
    case register_driver::adc_core:
      place = core ? register_place{register_bank::own, address & kCoreOffsetMask}
                   : register_place{register_bank::spi, address & kSpiAddressMask};
      return 0;
    case register_driver::dac_core:
      // Its driver has no path to the transceiver: every address is the
      // core's, and only the bit-31 form is checked.
      if (core && ((address & kCoreOffsetMask) >= kDacCoreBytes || (address & 3u) != 0)) return -EINVAL;
      place = {register_bank::own, address & kCoreOffsetMask};
      return 0;
  }
  return -EINVAL;
}

std::uint32_t stored_register_value(register_bank bank, std::uint32_t value) {
  return bank == register_bank::spi ? value & 0xffu : value;
}

std::string register_text(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%" PRIX32, value);
  return text;
}

}  // namespace iiosim
