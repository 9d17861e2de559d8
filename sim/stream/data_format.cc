// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream/data_format.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace iiosim {

namespace {

// Builds the value from its most significant byte down, whichever end of the word that byte sits
// at: bytes 12 34 (hex) give 0x1234 big-endian and 0x3412 little-endian.
std::uint64_t load(const void* src, unsigned bytes, bool big_endian) {
  const auto* p = static_cast<const unsigned char*>(src);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned at = big_endian ? i : bytes - 1 - i;
    value = (value << 8) | p[at];
  }
  return value;
}

// Writes from the least significant byte up; whatever lies above `bytes` bytes is dropped, so a
// sign-extended 64-bit value fits any word length.
void store(void* dst, unsigned bytes, std::uint64_t value, bool big_endian) {
  auto* p = static_cast<unsigned char*>(dst);
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned at = big_endian ? bytes - 1 - i : i;
    p[at] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

}  // namespace

bool parse_data_format(std::string_view text, iio_data_format& format) {
  char endian[3] = {}, sign = 0;
  unsigned bits = 0, length = 0, repeat = 1, shift = 0;
  const std::string copy(text);
  // "le:S12/16>>0" or with a repeat, "le:S12/16X2>>0".
  if (std::sscanf(copy.c_str(), "%2[lb]e:%c%u/%uX%u>>%u", endian, &sign, &bits, &length, &repeat, &shift) != 6) {
    repeat = 1;
    if (std::sscanf(copy.c_str(), "%2[lb]e:%c%u/%u>>%u", endian, &sign, &bits, &length, &shift) != 5) return false;
  }
  // The word's bits and its shift lie inside the storage word, so every
  // conversion shifts by less than its width.
  if (length == 0 || length > 64 || length % 8 != 0 || bits == 0 || bits > length || shift > length - bits ||
      repeat == 0)
    return false;
  // Written only once every check has passed: a refused text leaves the caller's format as it was.
  format = iio_data_format{};
  format.length = length;
  format.bits = bits;
  format.shift = shift;
  format.is_signed = sign == 's' || sign == 'S';
  // A capital letter or bits that fill the word make convert_in skip its masking and sign
  // extension.
  format.is_fully_defined = sign == 'S' || sign == 'U' || bits == length;
  format.is_be = endian[0] == 'b';
  format.repeat = repeat;
  format.with_scale = false;
  format.scale = 1.0;
  return true;
}

// Converts a single word of length / 8 bytes; `repeat` is not looked at here. The word is loaded
// whole before the store, so dst may equal src.
void convert_in(const iio_data_format& format, void* dst, const void* src) {
  const unsigned bytes = format.length / 8;
  std::uint64_t value = load(src, bytes, format.is_be) >> format.shift;
  // A fully defined word is already in its final form.
  if (!format.is_fully_defined && format.bits < 64) {
    const std::uint64_t mask = (std::uint64_t{1} << format.bits) - 1;
    value &= mask;
    // For "le:s12/16>>4", 0xfff0 shifts down to 0xfff; bit 11 is set, so the bits above are filled
    // and 0xffff is stored.
    if (format.is_signed && (value >> (format.bits - 1)) != 0) value |= ~mask;
  }
  store(dst, bytes, value, kHostBigEndian);
}

void convert_out(const iio_data_format& format, void* dst, const void* src) {
  const unsigned bytes = format.length / 8;
  std::uint64_t value = load(src, bytes, kHostBigEndian);
  // Masked before the shift, or a negative value's sign bits would land above the field: 0xffff
  // becomes 0xfff, then 0xfff0 at shift 4.
  if (format.bits < 64) value &= (std::uint64_t{1} << format.bits) - 1;
  value <<= format.shift;
  store(dst, bytes, value, format.is_be);
}

}  // namespace iiosim
