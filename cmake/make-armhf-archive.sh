#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The self-contained board archive, for armhf boards without Debian 12:
# builds the suite against a Debian 11 armhf root with FFTW and the C++
# runtime linked statically (cmake/armhf-bullseye-toolchain.cmake), runs
# its tests under qemu-arm with that root's libraries, installs it as the
# package installs it, and packs that tree with a README saying what the
# board needs (the oldest glibc computed from the programs), then checks
# the archive (cmake/check-armhf-archive.sh).
# Writes BUILD/packages/ad9361-suite-VERSION-armhf.tar.gz.
# Usage: cmake/make-armhf-archive.sh BUILD [JOBS]
set -eu
build=${1:?usage: $0 BUILD [JOBS]}
jobs=${2:-2}
src=$(cd "$(dirname "$0")/.." && pwd)

sysroot=$("$src/tests/install/make-root" bullseye libc6-dev libiio-dev libfftw3-dev libgtest-dev libgmock-dev)
# The toolchain is fixed when the tree is first configured; a build tree
# made against another root is made again (only ever a build tree: one
# with a CMake cache).
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "ARMHF_SYSROOT:UNINITIALIZED=$sysroot" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --log-level=NOTICE -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/armhf-bullseye-toolchain.cmake" -DARMHF_SYSROOT="$sysroot"
fi
cmake --build "$build" -j "$jobs"
# Every test but the simulated board's out-of-memory ones: they replace
# operator new in the test program to fail the board library's
# allocations, which only reach a replacement through a shared C++
# runtime; here the library has its own copy (they run in the other builds).
# Run again only when a binary changed since they last passed.
stamp=$build/tests-passed
if [ ! -f "$stamp" ] || [ -n "$(find "$build/bin" "$build/tests" "$build/sim" -type f -newer "$stamp" | head -n 1)" ]; then
  rm -f "$stamp"
  (cd "$build" && ctest --output-on-failure -j "$jobs" -E '^OutOfMemory\.')
  touch "$stamp"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=ad9361-suite-$version-armhf
stage=$build/archive
rm -rf "$stage"
mkdir -p "$stage/$name" "$build/packages"
DESTDIR=$stage/$name cmake --install "$build" --prefix /usr --strip >/dev/null
programs=$(ls "$stage/$name/usr/bin")
[ -n "$programs" ] || { echo "make-armhf-archive: no programs installed" >&2; exit 1; }
glibc=$(cd "$stage/$name/usr/bin" && "$src/cmake/glibc-needed" $programs)
dpkg_version() { dpkg-query --admindir="$sysroot/var/lib/dpkg" -W -f='${Version}' "$1"; }
fftw=$(dpkg_version libfftw3-dev)
gcc=$(dpkg-query -W -f='${Version}' "libstdc++-12-dev-armhf-cross")

cat >"$stage/$name/README" <<README
ad9361-suite $version for armhf boards without Debian 12

The suite's programs for ARMv7-A hard-float (armhf) boards,
  $(echo $programs | sed 's/ /, /g'),
with their manual pages and example working directories, in the tree that
the Debian package installs (usr/).

What the board needs:
- libiio 0.x, as libiio.so.0 (Debian's libiio0);
- glibc $glibc or newer (Debian 11 has 2.31): the newest glibc symbol
  version that the programs use.
Nothing else: FFTW and the C++ runtime (libstdc++, libgcc) are linked into
the programs.

Installing: unpack it and run the programs where they are, e.g.
  tar -xzf $name.tar.gz
  $name/usr/bin/lagmatch --help
  man -l $name/usr/share/man/man1/lagmatch.1.gz
or, as root on a board without a package manager, copy the tree into
place: cp -r $name/usr/. /usr/
The examples (usr/share/ad9361-suite/examples) are read-only templates:
copy one to a folder of your own before running it there.

Licences: the suite is under the GNU General Public License version 2 or
later (usr/share/doc/ad9361-suite/copyright and LICENSE). Linked into the
programs are FFTW 3 (GPL-2+; Debian 11's fftw3 $fftw, whose source is
Debian's fftw3 source package of that version) and GCC 12's libstdc++ and
libgcc (GPL-3+ with the GCC Runtime Library Exception, which allows
linking them into programs under any licence; Debian 12's gcc-12 cross
packages, $gcc). The programs as a whole are distributed under the
GPL version 2 or later.
README

# The same bytes for the same tree: sorted names, no owners, one time.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)}
archive=$build/packages/$name.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=gnu \
  -C "$stage" -cf - "$name" | gzip -9n >"$archive.new"
mv "$archive.new" "$archive"
"$src/cmake/check-armhf-archive.sh" "$archive"
