# SPDX-License-Identifier: GPL-2.0-or-later
# Included after project() by the self-contained board build's toolchain
# file: every program, test and library of the suite links the glibc
# compatibility object of armhf-bullseye-runtime.c.
if(NOT PROJECT_NAME STREQUAL "ad9361-suite")
  return()
endif()
add_library(armhf_bullseye_runtime OBJECT ${CMAKE_CURRENT_LIST_DIR}/armhf-bullseye-runtime.c)
set_target_properties(armhf_bullseye_runtime PROPERTIES POSITION_INDEPENDENT_CODE ON)
link_libraries(armhf_bullseye_runtime)
