# SPDX-License-Identifier: GPL-2.0-or-later
# Installation: the programs, the example working directories, the README
# and the licence (the default component: the board's package), and the
# simulated board's component "sim": the runner and the library (see
# sim/CMakeLists.txt), the user tools of tools/ and the manual pages of all
# of them. debian/ builds both packages from these rules.

foreach(program seqcaster lagmatch freqmatch steadytone squarewave)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Ready working directories (conf/, sample files), without what a run in
# one of them leaves behind and without repository files.
file(GLOB suite_examples LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/examples/*)
foreach(example ${suite_examples})
  if(IS_DIRECTORY ${example})
    install(DIRECTORY ${example}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples
      PATTERN ".gitignore" EXCLUDE
      PATTERN "out.txt" EXCLUDE
      PATTERN "*-out.txt" EXCLUDE
      PATTERN "*.sigmf-data" EXCLUDE
      PATTERN "*.sigmf-meta" EXCLUDE
      PATTERN "*.png" EXCLUDE
      PATTERN "*.raw" EXCLUDE
      PATTERN "received.txt" EXCLUDE)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The tools a user runs, kept with their Python modules in a folder of
# their own (a script finds its modules beside its resolved path), each
# reachable from the command path through a relative link.
set(suite_tools make-sequence make-delayed-copy capture-to-seq sigmf-summary plot-capture plot-corr)
set(suite_tools_dir ${CMAKE_INSTALL_DATADIR}/iiosim/tools)
file(RELATIVE_PATH suite_tools_link /${CMAKE_INSTALL_BINDIR} /${suite_tools_dir})
set(suite_tool_links ${CMAKE_BINARY_DIR}/tool-links)
file(MAKE_DIRECTORY ${suite_tool_links})
foreach(tool ${suite_tools})
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/${tool} DESTINATION ${suite_tools_dir} COMPONENT sim EXCLUDE_FROM_ALL)
  file(CREATE_LINK ${suite_tools_link}/${tool} ${suite_tool_links}/${tool} SYMBOLIC)
  install(FILES ${suite_tool_links}/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/tools/recording.py ${CMAKE_SOURCE_DIR}/tools/toolkit.py
  DESTINATION ${suite_tools_dir} COMPONENT sim EXCLUDE_FROM_ALL)

# A tool's manual page: man/TOOL.1 where there is one, else made from its
# --help by help2man (dated by SOURCE_DATE_EPOCH when that is set, so a
# package build gives the same bytes every time). Without help2man a
# development build simply has no such pages.
set(tool_summary_make-sequence "write a Zadoff-Chu or maximal-length IQ sequence for seqcaster")
set(tool_summary_make-delayed-copy "write a delayed, noisy copy of an IQ sample file")
set(tool_summary_capture-to-seq "turn a recording into an IQ sample file")
set(tool_summary_sigmf-summary "summarise a SigMF recording of 16-bit IQ samples")
set(tool_summary_plot-capture "plot a recording: I and Q, magnitude and spectrum")
set(tool_summary_plot-corr "plot the correlation that lagmatch or freqmatch wrote")
find_program(HELP2MAN help2man)
set(tool_pages "")
foreach(tool ${suite_tools})
  set(page ${CMAKE_BINARY_DIR}/tool-pages/${tool}.1)
  if(EXISTS ${CMAKE_SOURCE_DIR}/man/${tool}.1)
    set(source ${CMAKE_SOURCE_DIR}/man/${tool}.1)
  elseif(HELP2MAN)
    set(source ${page})
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tool-pages
      COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
        ${HELP2MAN} --no-info --no-discard-stderr "--name=${tool_summary_${tool}}"
        --output=${page} ${CMAKE_SOURCE_DIR}/tools/${tool}
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/${tool} ${CMAKE_SOURCE_DIR}/tools/toolkit.py
      VERBATIM)
  else()
    continue()
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tool-pages
    COMMAND gzip -9nc ${source} > ${page}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND tool_pages ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(tool_pages ALL DEPENDS ${tool_pages})

# The component installed into a scratch root and run from there, as from
# an unpacked package; natively it also runs Debian's iio_info on the board
# (not in the sanitizer builds, whose library needs their runtime first).
set(installed_sim_emulator "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " installed_sim_emulator)
endif()
set(installed_sim_client "")
if(NOT CMAKE_CROSSCOMPILING AND NOT SUITE_SANITIZE AND NOT SUITE_TSAN)
  find_program(IIO_INFO iio_info)
  if(IIO_INFO)
    set(installed_sim_client ${IIO_INFO})
  endif()
endif()
add_test(NAME installed_sim COMMAND ${CMAKE_SOURCE_DIR}/cmake/check-installed-sim ${CMAKE_BINARY_DIR}
  ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_LIBDIR} "${installed_sim_emulator}" "${installed_sim_client}")
set_tests_properties(installed_sim PROPERTIES TIMEOUT 120 ENVIRONMENT "IIOSIM_NAME=test-installed-sim")

# The Debian changelog's latest entry names the version being built.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog suite_changelog_top LIMIT_COUNT 1)
if(NOT suite_changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}-[0-9]+\\) ")
  message(FATAL_ERROR "debian/changelog: the latest entry is not version ${PROJECT_VERSION}: ${suite_changelog_top}")
endif()
