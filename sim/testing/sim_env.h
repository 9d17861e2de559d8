// SPDX-License-Identifier: GPL-2.0-or-later
// A clean setting of the simulated board for one test: no IIOSIM_*
// variable from outside, real time off, a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <iio.h>

#include <string>

#include "process.h"

namespace iiosim::testing {

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets or (with nullptr) removes one IIOSIM_ variable.
  static void set(const char* name, const char* value);
  static void set(const char* name, const std::string& value) { set(name, value.c_str()); }
  // A context that must come up; closed at the end of the test.
  iio_context* open_context();
  iio_channel* channel(const char* device, const char* id, bool output);

  temp_dir dir;
  iio_context* context = nullptr;
};

}  // namespace iiosim::testing
