# SPDX-License-Identifier: GPL-2.0-or-later
# Read by cpack once for each generator: the .deb's programs are stripped
# (their debug symbols go into the -dbgsym package), the .tar.gz keeps the
# binaries the tests ran.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_STRIP_FILES ON)
endif()
