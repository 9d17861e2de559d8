# SPDX-License-Identifier: GPL-2.0-or-later
# The board build: ARMv7-A hard float (armhf), with Debian's
# arm-linux-gnueabihf cross compilers and the armhf multiarch libraries
# (libiio-dev:armhf, libfftw3-dev:armhf, libgtest-dev:armhf).
# Test binaries and programs run under qemu-arm (Debian's qemu-user).
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMHF_TRIPLET})

# The board's processor, stated rather than probed: ARMv7-A with VFPv3-D16
# and the hard-float ABI. This is Debian armhf's own baseline, so our code
# matches the libraries it links against.
set(ARMHF_CPU_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${ARMHF_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ARMHF_CPU_FLAGS}")

# Libraries and headers come from the multiarch tree (/usr/lib/arm-linux-gnueabihf,
# found through CMAKE_LIBRARY_ARCHITECTURE) and the cross sysroot; never from
# the build machine's own library directory.
set(CMAKE_FIND_ROOT_PATH /usr/${ARMHF_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# qemu-arm runs the armhf loader and libraries of the multiarch tree
# (libc6:armhf in /lib, the rest in /usr/lib/arm-linux-gnueabihf). "-L /"
# keeps it there: the cross sysroot's own loader is a different libc build
# from the multiarch libc.so.6 it would then load, and such a mix crashes
# in fork().
find_program(ARMHF_QEMU qemu-arm PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(NOT ARMHF_QEMU)
  set(ARMHF_QEMU /usr/bin/qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_QEMU} -L /)
