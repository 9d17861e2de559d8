// SPDX-License-Identifier: GPL-2.0-or-later
// Sample formats of scan channels ("le:S12/16>>0") and the conversions
// between the buffer's words and the host's values.
#pragma once

#include <iio.h>

#include <string_view>

namespace iiosim {

// false when the text is no format.
bool parse_data_format(std::string_view text, iio_data_format& format);

// One sample: from the buffer's form to the host's (sign-extended or
// masked, shifted, in host byte order), and back.
void convert_in(const iio_data_format& format, void* dst, const void* src);
void convert_out(const iio_data_format& format, void* dst, const void* src);

}  // namespace iiosim
