#!/usr/bin/env bash
# A second start while Kalvane runs shows "Startup Error" and leaves the
# first instance running. Needs a display (run through with-display.sh).
kalvane=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$(mktemp -d)
first=""
second=""
cleanup() {
  for p in $second $first; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT
cd "$HOME"

wait_for_window() {  # name, tries of 0.1 s
  for _ in $(seq 1 "$2"); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

"$kalvane" >first.log 2>&1 &
first=$!
for _ in $(seq 1 100); do [ -e kalvane.lock ] && break; sleep 0.1; done
[ -e kalvane.lock ] || fail "the first instance took no lock"
wait_for_window '^Kalvane$' 100 || wait_for_window 'Welcome to Kalvane' 10 || fail "no main window"

"$kalvane" >second.log 2>&1 &
second=$!
wait_for_window '^Startup Error$' 100 || fail "the second instance showed no Startup Error box"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
[ "$(cat kalvane.lock)" = "$first" ] || fail "the lock no longer names the first instance"
echo "ok"
