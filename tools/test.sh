#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (engine,
# GUI under a virtual display, end-to-end) with CTest. Extra arguments go to
# ctest, e.g. tools/test.sh -L gui
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVANE_BUILD_DIR:-$root/build}
jobs=$(nproc)

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
# Tests without a bound of their own get 300 s.
exec ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
