# SPDX-License-Identifier: GPL-2.0-or-later
# Installation and packages: the programs, their manual pages (man/), the
# example working directories, the README, the licence, and the Debian
# changelog and copyright. `cpack` in a build tree makes, for boards with
# dpkg, a .deb with the programs stripped (cmake/make-dbgsym-package.sh then
# makes the -dbgsym .deb of their debug symbols), and for boards without, a
# .tar.gz of the build's own binaries: the ones its tests ran.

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

# Debian's place for them: the machine-readable copyright file as it is, the
# changelog compressed (-n: the same bytes every build).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(suite_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${suite_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${suite_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${suite_changelog})
install(FILES ${suite_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's latest entry names the version being packaged.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog suite_changelog_top LIMIT_COUNT 1)
if(NOT suite_changelog_top MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry is not version ${PROJECT_VERSION}: ${suite_changelog_top}")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "AD9361 suite developers")
set(SUITE_MAINTAINER "AD9361 suite developers <ad9361-suite@example.org>" CACHE STRING
  "Maintainer of the packages: a name and an address in angle brackets")
set(CPACK_PACKAGE_CONTACT ${SUITE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SUITE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Transmit and correlation programs for AD9361 boards (libiio)")
set(CPACK_PACKAGE_DESCRIPTION
  "seqcaster sends an IQ sequence from a cyclic buffer; lagmatch and freqmatch\n\
correlate sample files after configuring the receiver; steadytone and\n\
squarewave send fixed test signals. Example working directories are in\n\
/usr/share/${PROJECT_NAME}/examples.")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)

# The board build names its architecture itself rather than asking the
# build machine's dpkg, which would say amd64.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  set(CPACK_SYSTEM_NAME Linux-armhf)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The .deb's programs stripped, the .tar.gz's as the tests ran them; the
# debug symbols go into ad9361-suite-dbgsym, which
# cmake/make-dbgsym-package.sh makes from the tested binaries.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-generator-options.cmake)
# The C and C++ runtimes are needed as much as libiio and FFTW (the
# versions: the newest symbol versions the programs use, GLIBC_2.34 and
# CXXABI_1.3.9).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 5), libgcc-s1, libiio0 (>= 0.24), libfftw3-double3")

include(CPack)
