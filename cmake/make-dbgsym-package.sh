#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the debug symbol package beside the board's .deb in BUILD/packages:
# PACKAGE-dbgsym_VERSION_ARCH.deb, holding the debug information of each
# program of the .deb, taken from the binary the tests ran, under its build
# id (/usr/lib/debug/.build-id/xx/rest.debug), where gdb looks for it.
# Version, architecture and maintainer come from the .deb itself.
# Usage: cmake/make-dbgsym-package.sh BUILD
set -eu
build=$(cd "${1:?usage: $0 BUILD}" && pwd)
fail() { echo "make-dbgsym-package: $*" >&2; exit 1; }

deb=$(ls "$build"/packages/*.deb 2>/dev/null | grep -v -- '-dbgsym_' | head -n 1)
[ -n "$deb" ] || fail "no .deb in $build/packages; run cpack first"
field() { dpkg-deb -f "$deb" "$1"; }
package=$(field Package)
version=$(field Version)
arch=$(field Architecture)
# The build's own binutils: the cross ones in the board build.
objcopy=$(sed -n 's/^CMAKE_OBJCOPY:FILEPATH=//p' "$build/CMakeCache.txt")
readelf=$(sed -n 's/^CMAKE_READELF:FILEPATH=//p' "$build/CMakeCache.txt")
[ -x "$objcopy" ] && [ -x "$readelf" ] || fail "no objcopy and readelf in $build/CMakeCache.txt"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/main"
root="$scratch/root"
mkdir -p "$root/DEBIAN" "$root/usr/share/doc"
ids=""
for packaged in "$scratch"/main/usr/bin/*; do
  name=$(basename "$packaged")
  tested="$build/bin/$name"
  [ -f "$tested" ] || fail "$tested, the tested binary of $name, is missing"
  id=$("$readelf" -n "$tested" | sed -n 's/^ *Build ID: *//p')
  [ -n "$id" ] || fail "$tested has no build id"
  [ "$("$readelf" -n "$packaged" | sed -n 's/^ *Build ID: *//p')" = "$id" ] ||
    fail "the .deb's $name is not $tested"
  dir="$root/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)"
  mkdir -p "$dir"
  "$objcopy" --only-keep-debug --compress-debug-sections "$tested" "$dir/$(echo "$id" | cut -c3-).debug"
  chmod 0644 "$dir/$(echo "$id" | cut -c3-).debug"
  ids="$ids $id"
done
[ -n "$ids" ] || fail "$deb holds no programs"
# The documentation is the main package's, as Debian's own debug packages do it.
ln -s "$package" "$root/usr/share/doc/$package-dbgsym"

cat >"$root/DEBIAN/control" <<CONTROL
Package: $package-dbgsym
Source: $package
Version: $version
Architecture: $arch
Maintainer: $(field Maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $package (= $version)
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Build-Ids:$ids
Description: debug symbols for $package
CONTROL
(cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) >"$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
out="$build/packages/${package}-dbgsym_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
echo "make-dbgsym-package: $out"
