#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the self-contained board archive (cmake/make-armhf-archive.sh):
# - every program is an ARM hard-float executable with a manual page;
# - the programs need no shared library but libiio.so.0 and glibc's, and
#   no symbol of a C++ runtime or libgcc (they are linked in);
# - the oldest glibc they run with, from their symbol versions, is at most
#   Debian 11's 2.31, and the archive's README states that very version;
# - the README names the licences of what is linked in.
# Usage: cmake/check-armhf-archive.sh ARCHIVE.tar.gz
set -eu
archive=${1:?usage: $0 ARCHIVE.tar.gz}
here=$(cd "$(dirname "$0")" && pwd)
programs="seqcaster lagmatch freqmatch steadytone squarewave"
oldest=2.31
fail() { echo "archive check: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$archive" -C "$scratch"
top=$(find "$scratch" -mindepth 1 -maxdepth 1)
[ "$(echo "$top" | wc -l)" -eq 1 ] && [ -d "$top" ] || fail "$archive does not hold one top folder"
readme=$top/README
[ -f "$readme" ] || fail "no README in $archive"

for p in $programs; do
  exe=$top/usr/bin/$p
  [ -x "$exe" ] || fail "$p missing"
  file -b "$exe" | grep -q 'ELF 32-bit LSB .*ARM, EABI5' || fail "$p is not a 32-bit ARM EABI5 executable"
  readelf -h "$exe" | grep -q 'hard-float ABI' || fail "$p is not built for the hard-float ABI"
  [ -f "$top/usr/share/man/man1/$p.1.gz" ] || fail "the manual page of $p is missing"
  for lib in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
      libiio.so.0|libc.so.6|libm.so.6|libpthread.so.0|libdl.so.2|librt.so.1|ld-linux-armhf.so.3) ;;
      *) fail "$p needs $lib, which a board without our packages may lack" ;;
    esac
  done
  ! readelf -V "$exe" | grep -Eq 'Name: (GLIBCXX|CXXABI|GCC)_' || fail "$p asks for C++ runtime or libgcc symbols"
done

needed=$(cd "$top/usr/bin" && "$here/glibc-needed" $programs)
[ -n "$needed" ] || fail "the programs need no versioned glibc symbol: not dynamically linked against glibc?"
[ "$(printf '%s\n%s\n' "$needed" "$oldest" | sort -V | tail -n 1)" = "$oldest" ] ||
  fail "the programs need glibc $needed, newer than $oldest"
grep -q "glibc $needed or newer" "$readme" || fail "the README does not state glibc $needed"
grep -q "libiio.so.0" "$readme" || fail "the README does not name libiio.so.0"
for licence in "FFTW 3 (GPL-2+" "GCC Runtime Library Exception" "GPL version 2 or"; do
  grep -q "$licence" "$readme" || fail "the README does not state the licence: $licence"
done
echo "archive check: $(basename "$archive"): $programs; needs libiio.so.0 and glibc >= $needed"
