// SPDX-License-Identifier: GPL-2.0-or-later
#include "model/clock_chain.h"

#include <array>

namespace iiosim {

namespace {

constexpr std::int64_t kMHz = 1'000'000;
constexpr std::int64_t kBbpllMin = 714'928'500, kBbpllMax = 1'430'143'000;
constexpr std::int64_t kBbpllRef = 40 * kMHz, kBbpllModulus = 2'088'960;
constexpr std::int64_t kAdcMin = 25 * kMHz, kAdcMax = 640 * kMHz, kDacMax = 320 * kMHz;
// Highest clock after HB3, HB2 and HB1 (RX outputs; TX inputs).
constexpr std::int64_t kHb3Max = 320 * kMHz, kHb2Max = 245'760'000, kHb1Max = 122'880'000;
constexpr std::int64_t kRateMax = 61'440'000;

struct stages {
  int total, hb3, hb2, hb1;
};
// The decimation (interpolation) sets the driver tries, fastest ADC first.
constexpr std::array<stages, 7> kStages = {{
    {12, 3, 2, 2}, {8, 2, 2, 2}, {6, 3, 1, 2}, {4, 2, 2, 1}, {3, 3, 1, 1}, {2, 2, 1, 1}, {1, 1, 1, 1}}};

const stages* stages_of_total(std::int64_t total) {
  for (const auto& s : kStages)
    if (s.total == total) return &s;
  return nullptr;
}

// The BBPLL as its integer and fractional dividers make it from the
// 40 MHz reference: the fraction rounded to the modulus, the result
// truncated.
std::int64_t programmed_bbpll(std::int64_t target) {
  const std::int64_t integer = target / kBbpllRef;
  const std::int64_t rest = target % kBbpllRef;
  const std::int64_t fract = (rest * kBbpllModulus + kBbpllRef / 2) / kBbpllRef;
  return kBbpllRef * integer + kBbpllRef * fract / kBbpllModulus;
}

// The BBPLL divider: the largest power of two up to 64 that keeps the PLL
// in range.
std::optional<int> bbpll_divider(std::int64_t adc) {
  for (int div = 64; div >= 2; div /= 2)
    if (adc * div <= kBbpllMax) return adc * div >= kBbpllMin ? std::optional<int>(div) : std::nullopt;
  return std::nullopt;
}

bool rx_stages_fit(std::int64_t adc, const stages& s) {
  const std::int64_t after3 = adc / s.hb3, after2 = after3 / s.hb2, after1 = after2 / s.hb1;
  return adc >= kAdcMin && adc <= kAdcMax && after3 <= kHb3Max && after2 <= kHb2Max && after1 <= kHb1Max;
}

bool tx_stages_fit(std::int64_t dac, const stages& s) {
  const std::int64_t t2 = dac / s.hb3, t1 = t2 / s.hb2, tf = t1 / s.hb1;
  return dac <= kDacMax && t2 <= kHb3Max && t1 <= kHb2Max && tf <= kHb1Max;
}

}  // namespace

std::optional<clock_chain> compute_chain(std::int64_t rate, int rx_factor, int tx_factor, rate_governor governor) {
  if (rate <= 0 || rate > kRateMax || rx_factor < 1 || tx_factor < 1) return std::nullopt;
  const std::int64_t rf = rate * rx_factor, tf = rate * tx_factor;
  const stages* rx = nullptr;
  for (const auto& s : kStages) {
    // The nominal governor keeps the 12-fold set for the slowest rates.
    if (s.total == 12 && governor == rate_governor::nominal && 8 * rf >= kAdcMin) continue;
    if (rf * s.total < kAdcMin || rf * s.total > kAdcMax) continue;
    rx = &s;
    break;
  }
  if (rx == nullptr) return std::nullopt;
  const std::int64_t adc = rf * rx->total;
  if (!rx_stages_fit(adc, *rx)) return std::nullopt;
  const auto div = bbpll_divider(adc);
  if (!div) return std::nullopt;
  // The DAC runs at the ADC clock, or at half of it above its limit.
  const std::int64_t dac = adc <= kDacMax ? adc : adc / 2;
  if (dac % tf != 0) return std::nullopt;
  const stages* tx = stages_of_total(dac / tf);
  if (tx == nullptr || !tx_stages_fit(dac, *tx)) return std::nullopt;

  // What the programmed dividers give, in the driver's integer arithmetic.
  clock_chain chain;
  chain.bbpll = programmed_bbpll(adc * *div);
  chain.adc = chain.bbpll / *div;
  chain.r2 = chain.adc / rx->hb3;
  chain.r1 = chain.r2 / rx->hb2;
  chain.rf = chain.r1 / rx->hb1;
  chain.rx_rate = chain.rf / rx_factor;
  chain.dac = adc <= kDacMax ? chain.adc : chain.adc / 2;
  chain.t2 = chain.dac / tx->hb3;
  chain.t1 = chain.t2 / tx->hb2;
  chain.tf = chain.t1 / tx->hb1;
  chain.tx_rate = chain.tf / tx_factor;
  return chain;
}

std::string rx_path_text(const clock_chain& c) {
  return "BBPLL:" + std::to_string(c.bbpll) + " ADC:" + std::to_string(c.adc) + " R2:" + std::to_string(c.r2) +
         " R1:" + std::to_string(c.r1) + " RF:" + std::to_string(c.rf) + " RXSAMP:" + std::to_string(c.rx_rate);
}

std::string tx_path_text(const clock_chain& c) {
  return "BBPLL:" + std::to_string(c.bbpll) + " DAC:" + std::to_string(c.dac) + " T2:" + std::to_string(c.t2) +
         " T1:" + std::to_string(c.t1) + " TF:" + std::to_string(c.tf) + " TXSAMP:" + std::to_string(c.tx_rate);
}

std::string sampling_range_text(int factor) {
  const std::int64_t low = kAdcMin / (12 * factor);
  const std::int64_t high = factor >= 4 ? kRateMax / 2 : kRateMax;
  return "[" + std::to_string(low) + " 1 " + std::to_string(high) + "]";
}

std::int64_t synthesised_lo_hz(std::int64_t requested_hz) {
  constexpr std::int64_t kRef = 80 * kMHz, kModulus = 8'388'593;
  constexpr std::int64_t kVcoMin = 6'000 * kMHz;
  // Carried at half resolution; doubled into the VCO's 6..12 GHz.
  const std::int64_t hz = requested_hz / 2 * 2;
  if (hz <= 0) return 0;
  int shift = 1;
  while ((hz << shift) < kVcoMin && shift < 7) ++shift;
  const std::int64_t vco = hz << shift;
  const std::int64_t integer = vco / kRef;
  const std::int64_t fract = (vco % kRef * kModulus + kRef / 2) / kRef;
  const std::int64_t made = (kRef * fract / kModulus + kRef * integer) >> shift;
  return made / 2 * 2;
}

}  // namespace iiosim
