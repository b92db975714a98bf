#!/usr/bin/env bash
# Without a usable display the program says so and exits non-zero, no crash.
kalvane=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$kalvane" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "no DISPLAY: exit $rc, expected 2"
grep -q "no graphical display" <<<"$out" || fail "no DISPLAY: message missing: $out"

out=$(env -u WAYLAND_DISPLAY DISPLAY=:4093 "$kalvane" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "unreachable DISPLAY: exit $rc, expected 2"
grep -q 'cannot open the display ":4093"' <<<"$out" || fail "unreachable DISPLAY: $out"

[ ! -e "$HOME/.Kalvane" ] || fail "settings written without a display"
echo "ok"
