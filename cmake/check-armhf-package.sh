#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the board packages that `cpack` made in BUILD/packages:
# - the .deb is for armhf and needs libiio0 and libfftw3-double3;
# - unpacked into a scratch root, it holds every program the build has,
#   stripped, with the build id of the binary the tests ran, an ARM
#   hard-float executable, and a manual page for each; the -dbgsym .deb
#   holds the debug symbols of each under its build id; the .tar.gz holds
#   each byte for byte as the tests ran it;
# - the examples, the README, the copyright file and the changelog are there;
# - lintian finds no error and no warning in either .deb.
# Usage: cmake/check-armhf-package.sh BUILD
set -eu
build=${1:?usage: $0 BUILD}
programs="seqcaster lagmatch freqmatch steadytone squarewave"
fail() { echo "package check: $*" >&2; exit 1; }

deb=$(ls "$build"/packages/*_armhf.deb 2>/dev/null | grep -v -- -dbgsym_ | head -n 1)
ddeb=$(ls "$build"/packages/*-dbgsym_*_armhf.deb 2>/dev/null | head -n 1)
tgz=$(ls "$build"/packages/*-Linux-armhf.tar.gz 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no armhf .deb in $build/packages"
[ -n "$ddeb" ] || fail "no armhf -dbgsym .deb in $build/packages"
[ -n "$tgz" ] || fail "no armhf .tar.gz in $build/packages"

[ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || fail "$deb is not for armhf"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libiio0 libfftw3-double3; do
  echo "$depends" | grep -q "$lib" || fail "$deb does not depend on $lib"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/deb"
dpkg -x "$ddeb" "$scratch/ddeb"
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
tgz_root=$(find "$scratch/tgz" -mindepth 1 -maxdepth 1 -type d | head -n 1)

build_id() { readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: *//p'; }

found=0
for p in $programs; do
  [ -f "$build/bin/$p" ] || continue
  found=$((found + 1))
  tested="$build/bin/$p"
  packaged="$scratch/deb/usr/bin/$p"
  [ -x "$packaged" ] || fail "$p missing from the .deb"
  [ -x "$tgz_root/bin/$p" ] || fail "$p missing from the .tar.gz"
  cmp -s "$tested" "$tgz_root/bin/$p" || fail "$tgz_root/bin/$p differs from the tested $tested"
  file -b "$tested" | grep -q 'ELF 32-bit LSB .*ARM, EABI5' || fail "$tested is not a 32-bit ARM EABI5 executable"
  # The hard-float ABI is recorded in the ELF header flags.
  readelf -h "$tested" | grep -q 'hard-float ABI' || fail "$tested is not built for the hard-float ABI"

  # The linker's build id identifies the link: stripping keeps it.
  id=$(build_id "$tested")
  [ -n "$id" ] || fail "$tested has no build id"
  [ "$(build_id "$packaged")" = "$id" ] || fail "the .deb's $p is not the tested binary (build id)"
  file -b "$packaged" | grep -q ', stripped' || fail "the .deb's $p is not stripped"
  debug=$(find "$scratch/ddeb/usr/lib/debug" -path "*/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug" | head -n 1)
  [ -n "$debug" ] || fail "the -dbgsym package has no debug symbols for $p (build id $id)"
  readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info' || fail "$debug holds no debug information"

  [ -f "$scratch/deb/usr/share/man/man1/$p.1.gz" ] || fail "the manual page of $p is missing from the .deb"
  echo "ok: $p ($(file -b "$tested" | cut -d, -f1-4)), build id $id"
done
[ -f "$scratch/deb/usr/share/man/man7/iiosim.7.gz" ] || fail "the simulated board's manual page is missing from the .deb"

share="$scratch/deb/usr/share/ad9361-suite/examples"
for example in examples/*/; do
  [ -d "$example" ] || continue
  name=$(basename "$example")
  [ -d "$share/$name" ] || fail "example $name missing from the .deb"
  [ -n "$(find "$share/$name" -type f)" ] || fail "example $name is empty in the .deb"
  [ -z "$(find "$share/$name" -name .gitignore)" ] || fail "example $name carries a .gitignore"
  echo "ok: example $name"
done
doc="$scratch/deb/usr/share/doc/ad9361-suite"
for f in README.md copyright changelog.gz; do
  [ -f "$doc/$f" ] || fail "$f missing from the .deb"
done
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^ad9361-suite ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog's latest entry is not the package's version"

# Lintian: every tag shown, errors and warnings fail.
for package in "$deb" "$ddeb"; do
  echo "lintian $(basename "$package"):"
  lintian --fail-on error,warning --display-info "$package" || fail "lintian found errors or warnings in $package"
done
echo "package check: $found programs, $(basename "$deb"), $(basename "$ddeb"), $(basename "$tgz")"
