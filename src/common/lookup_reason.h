// SPDX-License-Identifier: GPL-2.0-or-later
// Why a device or channel lookup found nothing: libiio leaves errno as it
// was, so the reason is what the context or the device does hold.
#pragma once

#include <iio.h>

#include <string>

std::string missing_device_reason(const iio_context* ctx);
std::string missing_channel_reason(const iio_device* dev, bool output);
