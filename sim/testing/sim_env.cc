// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/sim_env.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace iiosim::testing {

namespace {
const char* const kVariables[] = {"IIOSIM_STATE", "IIOSIM_CAPTURE", "IIOSIM_CAPTURE_MAX",
                                  "IIOSIM_TRACE", "IIOSIM_FAULTS",  "IIOSIM_REALTIME",
                                  "IIOSIM_BOARD", "IIOSIM_RX",      "IIOSIM_SEED",
                                  "IIOSIM_CABLE", "IIOSIM_NAME"};
}

void SimTest::SetUp() {
  for (const char* name : kVariables) unsetenv(name);
  set("IIOSIM_REALTIME", "0");
  // A board of this test process's own: tests run at once in other
  // processes use boards of their names.
  set("IIOSIM_NAME", "test-" + std::to_string(getpid()));
}

void SimTest::TearDown() {
  if (context != nullptr) iio_context_destroy(context);
  // A board that a killed child or a context left open kept alive goes too.
  shm_unlink(("/iiosim-" + std::to_string(geteuid()) + "-test-" + std::to_string(getpid())).c_str());
  for (const char* name : kVariables) unsetenv(name);
}

void SimTest::set(const char* name, const char* value) {
  if (value == nullptr)
    unsetenv(name);
  else
    setenv(name, value, 1);
}

iio_context* SimTest::open_context() {
  if (context != nullptr) iio_context_destroy(context);
  context = iio_create_local_context();
  EXPECT_NE(context, nullptr);
  return context;
}

iio_channel* SimTest::channel(const char* device, const char* id, bool output) {
  iio_device* dev = iio_context_find_device(context, device);
  if (dev == nullptr) return nullptr;
  return iio_device_find_channel(dev, id, output);
}

}  // namespace iiosim::testing
