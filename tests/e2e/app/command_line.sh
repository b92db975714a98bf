#!/usr/bin/env bash
# --help and --version print and exit with or without a display; a bad
# command line is refused with status 2 and neither dials nor opens a window.
# Run through with-display.sh: the display cases must exit without one.
kalvane=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
cd "$HOME"
version=$(sed -n 's/^project(Kalvane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../../CMakeLists.txt")

# display: "none" or "x"; arguments; expected status; text the output holds.
cases=(
  "none|--version|0|kalvane $version"
  "x|--version|0|kalvane $version"
  "none|-V|0|kalvane $version"
  "none|--help|0|Usage: kalvane"
  "x|-h|0|--version"
  "x|201 --help|0|Usage: kalvane"
  "none|--dial-this|2|unknown option '--dial-this'"
  "x|--version=2|2|unknown option '--version=2'"
  "x|-x|2|Try 'kalvane --help'"
  "x|201 202|2|one number or link at a time"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r display args want text <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  if [ "$display" = none ]; then
    out=$(timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY "$kalvane" $args 2>&1); rc=$?
  else
    out=$(timeout 10 "$kalvane" $args 2>&1); rc=$?
  fi
  [ "$rc" -eq "$want" ] || fail "$display '$args': exit $rc, expected $want: $out"
  grep -qF -- "$text" <<<"$out" || fail "$display '$args': no \"$text\" in: $out"
done
[ ! -e "$HOME/.Kalvane" ] || fail "settings written by a command that only prints"
[ ! -e "$HOME/kalvane.lock" ] || fail "a command that only prints took the instance lock"
echo "ok"
