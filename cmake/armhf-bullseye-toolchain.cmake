# SPDX-License-Identifier: GPL-2.0-or-later
# The self-contained board build (make archive-armhf): armhf programs that
# run on Debian 11 and other boards with glibc 2.31 or newer and any libiio
# 0.x, with nothing else of ours installed. Debian 12's
# arm-linux-gnueabihf-g++-12 compiles against a Debian 11 armhf root
# (ARMHF_SYSROOT, made by tests/install/make-root): its glibc headers and
# libc.so, so every C library symbol the programs use binds to a version
# that 2.31 has, and the link fails on one it lacks. FFTW (the root's
# libfftw3.a) and the C++ runtime (g++ 12's libstdc++.a and libgcc) are
# linked statically, so the board needs neither, nor a libstdc++ that new.
# Why this pair: the suite is C++20 for g++ 12, newer than Debian 11's
# g++ 10, and Debian has no g++ 12 built for glibc 2.31; g++ 12's runtime
# asks only two things of glibc that 2.31 lacks, which
# armhf-bullseye-runtime.c provides.
#
#   cmake -S . -B build-armhf-bullseye \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-bullseye-toolchain.cmake -DARMHF_SYSROOT=ROOT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ARMHF_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${ARMHF_TRIPLET}-g++-12)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARMHF_TRIPLET})

# The compiler checks run in projects of their own: they get the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMHF_SYSROOT)
if(NOT ARMHF_SYSROOT OR NOT EXISTS "${ARMHF_SYSROOT}/usr/include/${ARMHF_TRIPLET}/gnu/libc-version.h")
  message(FATAL_ERROR "ARMHF_SYSROOT must name a Debian 11 armhf root with libc6-dev (tests/install/make-root)")
endif()
set(CMAKE_SYSROOT ${ARMHF_SYSROOT})

# Debian's cross compiler also searches its own target tree
# (/usr/arm-linux-gnueabihf: Debian 12's glibc headers, crt files and
# libc.so) ahead of any sysroot. So the search is stated whole: the
# compiler's own headers and g++ 12's libstdc++ headers, then the root's
# glibc headers (-nostdinc drops the rest, in the order the compiler
# would use); the root's crt files (-B) and libraries ahead of the target
# tree, with the compiler's directory first so libstdc++.a and libgcc are
# g++ 12's.
set(ARMHF_GCC_DIR /usr/lib/gcc-cross/${ARMHF_TRIPLET}/12)
set(ARMHF_CXX_DIR /usr/${ARMHF_TRIPLET}/include/c++/12)
set(ARMHF_C_INCLUDES
  "-isystem ${ARMHF_GCC_DIR}/include -isystem ${ARMHF_SYSROOT}/usr/include/${ARMHF_TRIPLET} -isystem ${ARMHF_SYSROOT}/usr/include")
set(ARMHF_CXX_INCLUDES
  "-isystem ${ARMHF_CXX_DIR} -isystem ${ARMHF_CXX_DIR}/${ARMHF_TRIPLET} -isystem ${ARMHF_CXX_DIR}/backward ${ARMHF_C_INCLUDES}")
set(ARMHF_LINK_DIRS
  "-B${ARMHF_SYSROOT}/usr/lib/${ARMHF_TRIPLET}/ -L${ARMHF_GCC_DIR} -L${ARMHF_SYSROOT}/lib/${ARMHF_TRIPLET} -L${ARMHF_SYSROOT}/usr/lib/${ARMHF_TRIPLET} -Wl,-rpath-link,${ARMHF_SYSROOT}/lib/${ARMHF_TRIPLET}:${ARMHF_SYSROOT}/usr/lib/${ARMHF_TRIPLET}")

# The same processor baseline as the package build (Debian armhf's).
set(ARMHF_CPU_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
# Glibc 2.31 keeps the threads in libpthread, which libstdc++.a (built
# where libc has them) does not ask for: -pthread links it.
set(CMAKE_C_FLAGS_INIT "${ARMHF_CPU_FLAGS} -pthread -nostdinc ${ARMHF_C_INCLUDES}")
set(CMAKE_CXX_FLAGS_INIT "${ARMHF_CPU_FLAGS} -pthread -nostdinc ${ARMHF_CXX_INCLUDES}")
set(ARMHF_LINK_FLAGS "${ARMHF_LINK_DIRS} -pthread -static-libstdc++ -static-libgcc")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ARMHF_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ARMHF_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ARMHF_LINK_FLAGS}")
# Shared memory (shm_open) is in librt there too, and forkpty in libutil;
# each linked where used only (the compiler links with --as-needed).
set(CMAKE_C_STANDARD_LIBRARIES "-lrt -lutil")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lrt -lutil")

# Everything from the root, nothing from the build machine's own trees or
# its armhf multiarch libraries (Debian 12's).
set(CMAKE_FIND_ROOT_PATH ${ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(FFTW3_LIBRARY ${ARMHF_SYSROOT}/usr/lib/${ARMHF_TRIPLET}/libfftw3.a CACHE FILEPATH
  "FFTW, linked statically into the self-contained build")

# g++ 12's libstdc++.a was built against glibc 2.36; see
# armhf-bullseye-runtime.c for the two symbols of it that 2.31 lacks.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/armhf-bullseye-project.cmake)

# Tests and programs run under qemu-arm with the root's loader and
# libraries, as they would on such a board. qemu-arm -L looks every
# absolute path up in its prefix first, so the prefix is a view of the
# root's libraries and loader cache alone: the root's own /dev (plain
# files, no shared memory, no terminals) stays out of the tests' way.
set(ARMHF_QEMU_PREFIX ${CMAKE_BINARY_DIR}/qemu-prefix)
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS ${ARMHF_QEMU_PREFIX}/etc/ld.so.cache)
  file(MAKE_DIRECTORY ${ARMHF_QEMU_PREFIX}/usr ${ARMHF_QEMU_PREFIX}/etc)
  file(CREATE_LINK ${ARMHF_SYSROOT}/usr/lib ${ARMHF_QEMU_PREFIX}/usr/lib SYMBOLIC)
  file(CREATE_LINK ${ARMHF_SYSROOT}/lib ${ARMHF_QEMU_PREFIX}/lib SYMBOLIC)
  file(CREATE_LINK ${ARMHF_SYSROOT}/etc/ld.so.cache ${ARMHF_QEMU_PREFIX}/etc/ld.so.cache SYMBOLIC)
endif()
find_program(ARMHF_QEMU qemu-arm PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(NOT ARMHF_QEMU)
  set(ARMHF_QEMU /usr/bin/qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_QEMU} -L ${ARMHF_QEMU_PREFIX})
