#!/bin/sh
# Checks the board packages that `cpack` made in BUILD/packages: the .deb is
# for armhf and needs libiio0 and libfftw3-double3; unpacked into a scratch
# root, it and the .tar.gz hold every program the build has, byte for byte
# the binary the tests ran, an ARM hard-float executable; the examples and
# the README are there.
# Usage: cmake/check-armhf-package.sh BUILD
set -eu
build=${1:?usage: $0 BUILD}
programs="seqcaster lagmatch freqmatch steadytone squarewave"
fail() { echo "package check: $*" >&2; exit 1; }

deb=$(ls "$build"/packages/*_armhf.deb 2>/dev/null | head -n 1)
tgz=$(ls "$build"/packages/*-Linux-armhf.tar.gz 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no armhf .deb in $build/packages"
[ -n "$tgz" ] || fail "no armhf .tar.gz in $build/packages"

[ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb is not for armhf"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libiio0 libfftw3-double3; do
  echo "$depends" | grep -q "$lib" || fail "$deb does not depend on $lib"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/deb"
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
tgz_root=$(find "$scratch/tgz" -mindepth 1 -maxdepth 1 -type d | head -n 1)

found=0
for p in $programs; do
  [ -f "$build/bin/$p" ] || continue
  found=$((found + 1))
  for packaged in "$scratch/deb/usr/bin/$p" "$tgz_root/bin/$p"; do
    [ -x "$packaged" ] || fail "$p missing from the package ($packaged)"
    cmp -s "$build/bin/$p" "$packaged" || fail "$packaged differs from the tested $build/bin/$p"
  done
  file -b "$build/bin/$p" | grep -q 'ELF 32-bit LSB .*ARM, EABI5' ||
    fail "$build/bin/$p is not a 32-bit ARM EABI5 executable"
  # The hard-float ABI is recorded in the ELF header flags.
  readelf -h "$build/bin/$p" | grep -q 'hard-float ABI' ||
    fail "$build/bin/$p is not built for the hard-float ABI"
  echo "ok: $p ($(file -b "$build/bin/$p" | cut -d, -f1-4))"
done

share="$scratch/deb/usr/share/ad9361-suite/examples"
for example in examples/*/; do
  [ -d "$example" ] || continue
  name=$(basename "$example")
  [ -d "$share/$name" ] || fail "example $name missing from the .deb"
  [ -n "$(find "$share/$name" -type f)" ] || fail "example $name is empty in the .deb"
  [ -z "$(find "$share/$name" -name .gitignore)" ] || fail "example $name carries a .gitignore"
  echo "ok: example $name"
done
[ -f "$scratch/deb/usr/share/doc/ad9361-suite/README.md" ] || fail "README.md missing from the .deb"
echo "package check: $found programs, $(basename "$deb"), $(basename "$tgz")"
