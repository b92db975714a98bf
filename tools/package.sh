#!/usr/bin/env bash
# Builds the Debian package of the work tree as it is (committed or not):
#   tools/package.sh [OUTPUT_DIR]     (default: build-deb)
# leaves kalvane_<version>_amd64.deb, its -dbgsym package, the .buildinfo
# and .changes in OUTPUT_DIR and runs lintian on them. The sources are copied
# to OUTPUT_DIR/src first, so the build never writes beside the work tree.
#   KALVANE_JOBS=N   parallel compiles (default: all cores)
#   KALVANE_WERROR=ON   compiler warnings fail the build (as CI builds it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)
jobs=${KALVANE_JOBS:-$(nproc)}

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
src=$out/src/kalvane-$version
rm -rf "$out/src" "$out"/kalvane*_"$version"_*
mkdir -p "$src"
# The files git knows of, plus new ones not ignored: what a commit would
# hold. Outside git (an unpacked source archive), everything but builds.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$src"
fi

log=$out/dpkg-buildpackage.log
echo "== dpkg-buildpackage in $src ($(date -u +%H:%M:%S)), the whole output in $log"
# nocheck: the package needs the programs only (debian/rules).
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
  dpkg-buildpackage -us -uc -b -Pnocheck) >"$log" 2>&1; then
  tail -n 100 "$log"
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
fi
# Its steps and what it made, without the compiler's lines.
grep -E '^(dpkg-|  *dh_| dpkg-|   debian/rules|dpkg-deb)' "$log"
# dpkg-buildpackage leaves its results beside the sources.
mv "$out/src"/kalvane*_"$version"_* "$out/"
echo "== lintian ($(date -u +%H:%M:%S))"
# As root (CI), lintian says it would rather not be: that line is no finding.
lintian --fail-on error,warning --display-info --pedantic --show-overrides \
  "$out/kalvane_${version}_amd64.changes"
echo "== built: $(cd "$out" && ls kalvane*_"${version}"_*.deb | tr '\n' ' ')"
