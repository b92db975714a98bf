#!/usr/bin/env bash
# Start-up with many accounts to a window that handles events again, with
# the real engine on a virtual display. Prints the figures.
#   tools/bench-startup.sh [ACCOUNTS] [BUILD_DIR]   (default 10000, build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
accounts=${1:-10000}
build=${2:-$root/build}
KALVANE_TEST_TIMEOUT=600 exec "$root/tests/gui/with-display.sh" \
  "$build/tests/e2e/app/bench_startup" "$accounts"
