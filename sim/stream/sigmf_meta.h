// SPDX-License-Identifier: GPL-2.0-or-later
// The part of a SigMF metadata file that decides how a recording plays:
// the "global" object's sample type and rate, and the first capture's
// centre frequency.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

struct sigmf_global {
  std::string datatype;               // "core:datatype"
  std::optional<double> sample_rate;  // "core:sample_rate", when given
  std::optional<double> frequency;    // the first capture's "core:frequency", when given
};

// Reads `text` as JSON with a "global" object holding a "core:datatype"
// text and, optionally, a positive "core:sample_rate" (and a first
// "captures" entry's "core:frequency" of 0 or more). nullopt and the
// reason in `error` otherwise.
std::optional<sigmf_global> read_sigmf_global(std::string_view text, std::string& error);

}  // namespace iiosim
