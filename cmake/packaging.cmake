# Installation and packages: the programs, the example working directories
# and the README. `cpack` in a build tree makes a .deb (for boards with dpkg)
# and a .tar.gz (for boards without). The packaged programs are the build's
# own binaries, unstripped: the ones its tests ran.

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
      PATTERN "*.sigmf-meta" EXCLUDE)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "AD9361 suite developers")
set(CPACK_PACKAGE_CONTACT "AD9361 suite developers")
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
# The C and C++ runtimes are needed as much as libiio and FFTW (the
# versions: the newest symbol versions the programs use, GLIBC_2.34 and
# CXXABI_1.3.9).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libstdc++6 (>= 5), libgcc-s1, libiio0 (>= 0.24), libfftw3-double3")

include(CPack)
