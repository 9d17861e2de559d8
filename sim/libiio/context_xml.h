// SPDX-License-Identifier: GPL-2.0-or-later
// The board as a libiio context XML document (what iio_context_get_xml
// returns and the XML backend loads).
#pragma once

#include <string>

struct iio_context;

namespace iiosim {

std::string context_xml(const iio_context& context);

// Text with the five XML special characters escaped.
std::string xml_escape(const std::string& text);

}  // namespace iiosim
