#!/usr/bin/env bash
# Builds the Debian package a second time in another folder, under another
# time zone, locale and umask, and checks that both builds give the same
# bytes: the programs, the debug symbols and the .deb files themselves.
#   tools/check-reproducible.sh [FIRST_DIR]
# FIRST_DIR holds a build made by tools/package.sh (default: build-deb, made
# here when it has none).
#   tools/check-reproducible.sh --cmake
# instead builds the programs twice with plain CMake (RelWithDebInfo, no
# tests) in two folders and compares them unstripped, debug information and
# all.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" = --cmake ]; then
  dirs=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-repro-XXXXXX")
  trap 'rm -rf "$dirs"' EXIT
  for build in "$dirs/one" "$dirs/a/much/longer/second"; do
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j "${KALVANE_JOBS:-$(nproc)}" --target kalvane iaxcli >/dev/null
  done
  status=0
  for program in kalvane engine/tools/iaxcli; do
    a=$(sha256sum <"$dirs/one/$program" | cut -d' ' -f1)
    b=$(sha256sum <"$dirs/a/much/longer/second/$program" | cut -d' ' -f1)
    echo "$program: $a / $b"
    [ "$a" = "$b" ] || status=1
  done
  [ $status -eq 0 ] || { echo "check-reproducible: FAIL: the two CMake builds differ" >&2; exit 1; }
  echo "check-reproducible: ok: two CMake builds in different folders give the same programs"
  exit 0
fi
first=${1:-$root/build-deb}
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
fail() { echo "check-reproducible: FAIL: $*" >&2; exit 1; }

[ -f "$first/kalvane_${version}_amd64.deb" ] || "$root/tools/package.sh" "$first" >/dev/null
first=$(cd "$first" && pwd)
# A longer, different path: a path that leaks into the bytes shows up.
second=$(mktemp -d "${TMPDIR:-/tmp}/kalvane-second-build-XXXXXX")
trap 'rm -rf "$second"' EXIT
(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "$root/tools/package.sh" "$second/out" >"$second/log" 2>&1) ||
  fail "the second build failed: $(tail -n 20 "$second/log")"

status=0
for deb in kalvane_"$version"_amd64.deb kalvane-dbgsym_"$version"_amd64.deb; do
  a=$(sha256sum <"$first/$deb" | cut -d' ' -f1)
  b=$(sha256sum <"$second/out/$deb" | cut -d' ' -f1)
  echo "$deb: $a / $b"
  [ "$a" = "$b" ] && continue
  status=1
  # Which files differ, for whoever has to find out why.
  mkdir -p "$second/a" "$second/b"
  dpkg-deb -R "$first/$deb" "$second/a/$deb"
  dpkg-deb -R "$second/out/$deb" "$second/b/$deb"
  diff -r "$second/a/$deb" "$second/b/$deb" >&2 || true
done
[ $status -eq 0 ] || fail "the two builds differ"
a=$(dpkg-deb --fsys-tarfile "$first/kalvane_${version}_amd64.deb" | tar -xOf - ./usr/bin/kalvane | sha256sum | cut -d' ' -f1)
echo "check-reproducible: ok: /usr/bin/kalvane $a in both builds"
