// SPDX-License-Identifier: GPL-2.0-or-later
// The part of a SigMF metadata file that decides how a recording plays:
// the "global" object's sample type and rate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace iiosim {

struct sigmf_global {
  std::string datatype;               // "core:datatype"
  std::optional<double> sample_rate;  // "core:sample_rate", when given
};

// Reads `text` as JSON with a "global" object holding a "core:datatype"
// text and, optionally, a positive "core:sample_rate". nullopt and the
// reason in `error` otherwise.
std::optional<sigmf_global> read_sigmf_global(std::string_view text, std::string& error);

}  // namespace iiosim
