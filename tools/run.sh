#!/usr/bin/env bash
# Installs what is missing, builds Kalvane and starts it. Arguments are
# passed on (the first one is dialled once Kalvane has started).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVANE_BUILD_DIR:-$root/build}

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kalvane -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: Kalvane is built ($build/kalvane), but there is no display to show it on." >&2
  echo "Start it from a desktop session, or on a virtual one: xvfb-run -a $build/kalvane" >&2
  exit 2
fi
exec "$build/kalvane" "$@"
