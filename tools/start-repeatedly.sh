#!/usr/bin/env bash
# Starts Kalvane again and again as the only client of a bare X server (an
# Xvfb without -noreset, as a kiosk "xinit kalvane" has), each start right
# after the previous instance was killed, and reports any start that did not
# come up. No other X client may run meanwhile: its disconnect would reset
# the server, so "came up" is seen from the lock file start-up takes after
# the toolkit opened the display, and from the process still living.
#   tools/start-repeatedly.sh KALVANE [STARTS] [--busy]
# --busy keeps every core busy meanwhile. Prints starts, failures and the
# mean time to the lock; exit status 1 when any start failed.
set -u
kalvane=${1:?usage: start-repeatedly.sh KALVANE [STARTS] [--busy]}
starts=${2:-100}
busy=${3:-}

work=$(mktemp -d)
burners=()
xvfb=""
cleanup() {
  for p in "${burners[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 </dev/null &
xvfb=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "start-repeatedly: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 KALVANE_AUDIO_DRIVER=null

if [ "$busy" = "--busy" ]; then
  for _ in $(seq 1 "$(nproc)"); do
    (while :; do :; done) &
    burners+=($!)
  done
fi

failures=0
total_ms=0
for i in $(seq 1 "$starts"); do
  home="$work/home$i"
  mkdir -p "$home"
  begin=$(date +%s%N)
  HOME=$home "$kalvane" >"$home/out.log" 2>&1 &
  pid=$!
  up=0
  # Up to 60 s per start: a loaded machine is slow, and only a start that
  # ends or never takes its lock counts as failed.
  for _ in $(seq 1 1200); do
    if [ -e "$home/kalvane.lock" ]; then up=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$up" = 1 ]; then
    took=$((($(date +%s%N) - begin) / 1000000))
    total_ms=$((total_ms + took))
    # Let it build and show its windows, then check that it still runs.
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || up=0
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rc=$?
  if [ "$up" != 1 ]; then
    failures=$((failures + 1))
    echo "start $i failed (exit $rc):" >&2
    sed 's/^/  /' "$home/out.log" >&2
  fi
  rm -rf "$home"
done
ok=$((starts - failures))
mean=$((ok > 0 ? total_ms / ok : 0))
echo "starts=$starts failures=$failures mean_ms_to_lock=$mean busy=${busy:-no}"
[ "$failures" -eq 0 ]
