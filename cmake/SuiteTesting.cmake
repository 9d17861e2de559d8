# SPDX-License-Identifier: GPL-2.0-or-later
# suite_add_test(NAME SOURCES... [LIBS libs...] [ENV var=value...])
# A GoogleTest binary whose cases ctest discovers when it runs (so the board
# build finds them through the emulator too).
include(GoogleTest)

# Simulated boards are shared by name among all of a user's processes, so
# tests that name one add this build's own tag: two build trees testing at
# once (the plain and the sanitizer build, or two checkouts) never meet.
string(MD5 suite_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${suite_build_hash}" 0 8 SUITE_BOARD_TAG)
function(suite_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every case gets a timeout, so a hung program fails its test instead of CI.
  set(properties TIMEOUT 300)
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

# suite_add_process_test(NAME SOURCES... LIBS libs... RUNS programs...)
# A test that runs the named programs against the simulated board, so it is
# built after them and the board.
function(suite_add_process_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;RUNS" ${ARGN})
  suite_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  add_dependencies(${name} ${T_RUNS} iiosim)
endfunction()
