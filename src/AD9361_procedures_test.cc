#include "AD9361_procedures.h"
#include <gtest/gtest.h>
void disable_RF_units() {}
void print_config() {}
TEST(Placeholder, Builds) {}
