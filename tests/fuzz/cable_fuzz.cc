// SPDX-License-Identifier: GPL-2.0-or-later
// The --cable option text (IIOSIM_CABLE) and what the receiver hears
// through it: the input is the option text, a NUL byte, 16 bytes that set
// the transmitter's and receiver's rates, LOs, bandwidth and stream
// positions, then the samples sent. What is heard must be finite, and
// nothing with the cable off.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "stream/loopback.h"

namespace {

std::uint32_t word_at(const uint8_t* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  std::string error;
  const auto cable = iiosim::parse_cable(input.substr(0, nul), error);
  if (!cable || nul == std::string_view::npos || size - nul - 1 < 16) return 0;
  const uint8_t* knobs = data + nul + 1;
  const uint8_t* samples = knobs + 16;
  const size_t count = (size - nul - 17) / 4;
  if (count == 0) return 0;

  auto sent = std::make_shared<iiosim::sent_samples>();
  sent->iq.resize(2 * count);
  std::memcpy(sent->iq.data(), samples, 4 * count);
  sent->conditions = {static_cast<double>(1'000'000 + word_at(knobs) % 60'000'000), 2'400'000'000,
                      -static_cast<double>(knobs[4] % 90)};
  sent->cyclic = knobs[5] % 2 == 1;
  const iiosim::receiving_conditions receiver{
      static_cast<double>(1'000'000 + word_at(knobs + 8) % 60'000'000),
      2'400'000'000 + static_cast<std::int32_t>(word_at(knobs + 12)), static_cast<double>(knobs[6]) * 250'000, 71};
  // Streams far along the clock too, up to its end.
  const std::uint64_t start = knobs[7] % 2 ? 0 : ~std::uint64_t{0} - word_at(knobs) % 4096;
  auto history = iiosim::make_local_history(1 << 16);
  history->add({sent, start, sent->cyclic ? iiosim::kOpenEnd : start + count});
  for (const std::uint64_t from : {start, start + count / 2, start - 7}) {
    std::vector<double> iq(2 * 300, 0.0);
    iiosim::hear_cable(*history, *cable, from, 300, receiver, iq);
    for (double v : iq) {
      if (!std::isfinite(v) || (!cable->connected && v != 0)) std::abort();
    }
  }
  history->close_cyclic(start + 5);
  return 0;
}
